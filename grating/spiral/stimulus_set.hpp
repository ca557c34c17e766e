#pragma once
// Stimuli of one set share one centre: a batch's lines with the same "set" name fade their centres
// from the same radius, the largest alias radius among them, so that the grey centre does not
// change from one stimulus of the set to the next. The set's lines must have one size and one
// ppd, or the radius would not mean the same centre on each.

#include "grating/spiral/parameters.hpp"
#include "grating/spiral/refusal.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace kestravel {

// What one set's lines share, gathered line by line.
class StimulusSets {
  public:
    // Takes a line of the batch (its number from 1) with a set; lines whose parameters are
    // refused, and lines without a fade, add nothing but their size and ppd.
    void add(const StimulusJob& stimulus, std::size_t line_number);

    // The job as its set draws it: the set's fade radius (in pixels) on a line that fades its
    // centre. Throws Refused for a set that mixes sizes or ppd, naming the two lines. A job of a
    // set that was never added is left as it is.
    StimulusJob joined(StimulusJob stimulus) const;

  private:
    struct Set {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::optional<double> ppd;
        std::size_t first_line = 0;
        std::optional<Refusal> mixed; // the first line that differs
        std::optional<double> radius; // the largest alias (or given fade) radius
    };
    std::map<std::string, Set> sets_;
};

} // namespace kestravel
