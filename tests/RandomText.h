#pragma once

// Random texts over a small alphabet, so that matches, wildcards and case differences are frequent.

#include <random>
#include <string>

class RandomText {
public:
    RandomText(std::string alphabet, unsigned seed) : alphabet_(std::move(alphabet)), random_(seed) { }

    // A number from 0 to count - 1.
    std::size_t pick(std::size_t count)
    {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
    }

    // A text of 0 to maxLength characters of the alphabet.
    std::string text(std::size_t maxLength)
    {
        std::string text(pick(maxLength + 1), ' ');
        for (char& c : text)
            c = alphabet_[pick(alphabet_.size())];
        return text;
    }

private:
    std::string alphabet_;
    std::mt19937 random_;
};
