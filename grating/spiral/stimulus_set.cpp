/*
 * Gathers what the lines of a batch share per set name, then applies it to each job. The code
 * needs two passes: every line goes through add() before the first joined(), since a later line
 * can still raise the radius or reveal a conflict. add() throws no conflict itself; it stores the
 * refusal in the set, and joined() throws it.
 */
#include "grating/spiral/stimulus_set.hpp"

#include "grating/spiral/model.hpp"
#include "grating/spiral/units.hpp"

#include <algorithm>

namespace kestravel {
namespace {

std::string size_text(std::int32_t width, std::int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string ppd_text(const std::optional<double>& ppd) {
    return ppd ? shortest_text(*ppd) : "none";
}

} // namespace

void StimulusSets::add(const StimulusJob& stimulus, std::size_t line_number) {
    if (!stimulus.set) return;
    std::optional<SpiralModel> model;
    try {
        model = resolve(stimulus.params);
    } catch (const Refused&) {
        return; // the line is refused on its own, naming its fault
    }
    const std::int32_t width = model->params.width;
    const std::int32_t height = model->params.height;
    // Reached only once the parameters resolve, so a set whose lines were all refused has no entry
    // and joined() returns its jobs unchanged.
    const auto [at, fresh] = sets_.try_emplace(*stimulus.set);
    Set& set = at->second;
    if (fresh) {
        set.width = width;
        set.height = height;
        set.ppd = model->ppd;
        set.first_line = line_number;
    } else if (!set.mixed && (set.width != width || set.height != height)) {
        set.mixed = Refusal{"set",
                            RefusalKind::Conflict,
                            "the set " + quoted(*stimulus.set) +
                                " mixes sizes: " + size_text(set.width, set.height) + " on line " +
                                std::to_string(set.first_line) + ", " + size_text(width, height) +
                                " on line " + std::to_string(line_number),
                            {*stimulus.set}};
    } else if (!set.mixed && set.ppd != model->ppd) {
        // The comparison is exact, and a line without ppd conflicts with one that has it, shown as
        // "none".
        set.mixed =
            Refusal{"set",
                    RefusalKind::Conflict,
                    "the set " + quoted(*stimulus.set) + " mixes ppd: " + ppd_text(set.ppd) +
                        " on line " + std::to_string(set.first_line) + ", " + ppd_text(model->ppd) +
                        " on line " + std::to_string(line_number),
                    {*stimulus.set}};
    }
    // Radii of 12, 30 and 20 leave 30, in any order of lines.
    if (model->alias_radius) set.radius = std::max(set.radius.value_or(0.0), *model->alias_radius);
}

StimulusJob StimulusSets::joined(StimulusJob stimulus) const {
    if (!stimulus.set) return stimulus;
    const auto found = sets_.find(*stimulus.set);
    if (found == sets_.end()) return stimulus;
    const Set& set = found->second;
    // Refuses every job of the set, including the first line and those that agree with it.
    if (set.mixed) throw Refused(*set.mixed);
    if (set.radius && stimulus.params.fade_centre) {
        stimulus.params.fade_radius = *set.radius;
        // The shared radius is already in pixels, so a unit flag left from the line's own radius
        // must not apply to it.
        stimulus.params.units.fade_radius = false;
    }
    return stimulus;
}

} // namespace kestravel
