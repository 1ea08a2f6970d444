#pragma once
// Which way the lines of text on a prepared page run, told by the shape of its ink: a page held
// sideways has its lines running down. Cheaper than reading the page turned each way, and
// sure where the engine's confidence is not: on a noisy photo it reads a page on its side
// nearly as sure as one upright.
struct Pix;

enum class TLineDirection { Across, Down, Unclear };

// APage: a prepared page (any depth), its text about ATextHeight pixels high.
TLineDirection LineDirectionOf(Pix* APage, int ATextHeight);
