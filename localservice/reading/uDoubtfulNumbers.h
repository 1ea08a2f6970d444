#pragma once
// Per line of a recognised text: the numbers on it ("0.21", "4,200") whose digits the readings
// did not all read alike, or where some reading saw a digit more or fewer. Such a number is a
// guess, and extraction hands on no value read from it.
#include <string>
#include <vector>

struct TDoubtfulNumber {
    std::string Text; // as the line reads it
    // The readings read its digits alike and disputed only its point, standing between two of
    // them, which some readings did not see ("30.1" against "301"). Extraction may settle that
    // one: the value without its point impossible, and only there a possible one.
    bool OnlyItsPoint = false;

    bool operator==(const TDoubtfulNumber&) const = default;
};

using TDoubtfulNumbers = std::vector<std::vector<TDoubtfulNumber>>;
