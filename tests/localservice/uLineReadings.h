#pragma once
// Lines of a page's readings as the merge tests build them.
#include "reading/uReadingMerge.h"

// A line 400 x 30 pixels whose top is at ATop, moved AShift pixels right.
inline TLineReading Line(const char* AText, float AConfidence, int ATop, int AShift = 0) {
    return {AText, AConfidence, 10 + AShift, ATop, 410 + AShift, ATop + 30};
}

// ALine as a reading that saw zeros in its ink where the engine read a 6 or 9 (AWithZeros), or
// (empty) could not tell a 6, 8 or 9 of its numbers from a zero.
inline TLineReading ZerosSeen(TLineReading ALine, const char* AWithZeros) {
    ALine.WithZeros = AWithZeros;
    ALine.MarkedZeroSeen = *AWithZeros != '\0';
    ALine.ZerosUnclear = *AWithZeros == '\0';
    return ALine;
}

// ALine as a reading that saw zeros only where the engine read an 8 (AWithZeros).
inline TLineReading EightSeen(TLineReading ALine, const char* AWithZeros) {
    ALine.WithZeros = AWithZeros;
    return ALine;
}

// ALine as read again on its own, larger.
inline TLineReading ReadAlone(TLineReading ALine) {
    ALine.ReadAlone = true;
    return ALine;
}
