#pragma once

#include <stdexcept>

/// A tick that cannot be computed, e.g. with a mass of 0.
class SimulationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A text that is not an integer.
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
