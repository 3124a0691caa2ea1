#pragma once

/// X to the power -3/2, correctly rounded to the nearest double, for every X: the same bits on
/// every platform, where std::pow's last bit depends on the library and even on the CPU.
/// Results below the smallest normal double are rounded to the subnormals' grid, those beyond
/// the largest double give +infinity. +0 and -0 give +infinity, +infinity gives +0, and NaN or a
/// negative X gives NaN, as std::pow does.
/// Only +, -, *, / and sqrt are used, and no fused multiply-add: these are correctly rounded
/// on every IEEE compiler and library.
double PowMinusThreeHalves(double X);
