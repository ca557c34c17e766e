#pragma once
// The Gaussian envelope and the angular wedge, evaluated plainly in extended precision: part of
// the definition of a sample (sample.cpp), which the fast raster must agree with.

#include "grating/extended.hpp"
#include "grating/spiral/spiral_params.hpp"

namespace kestravel {

// exp(-r^2 / (2 sigma^2)): r * r, sigma * sigma, times 2, the quotient, negated, exp.
extended gauss_window(double sigma, double r);

// The angular distance in degrees, in [0, 180], between the wedge's centre (degrees
// counter-clockwise on the screen from the rightward horizontal) and the sample at the model's
// angle theta (radians, turning clockwise on the screen since rows go down): the screen angle
// -theta * 180 / pi less the centre reduced by whole turns (fmod, exact), reduced again by
// whole turns, its absolute value folded into [0, 180].
extended wedge_distance(double centre, double theta);

// 1 up to WIDTH/2 - EDGE from the centre, 0 from WIDTH/2 on, a raised cosine between (a hard
// edge when EDGE is 0: 1 up to WIDTH/2 included).
extended wedge_window(const Wedge& wedge, double theta);

} // namespace kestravel
