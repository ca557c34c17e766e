#include "app/designer/form_check.hpp"

#include "grating/spiral/timing.hpp"

#include <nlohmann/json.hpp>

namespace kestravel::designer {
namespace {

// The writer needs a file to check the job as a whole; until the form names one, a PNG (numbered
// for frames) stands in, which takes every bit depth.
StimulusJob with_output(StimulusJob job) {
    if (job.output) return job;
    // A clock's duration gives the count: the core's own count of the job's frames.
    StimulusJob counted = job;
    try {
        apply_clock(counted);
    } catch (const Refused&) {
        // the writer refuses the clock in its own words below
    }
    job.output = counted.frames > 1 ? "stimulus_#####.png" : "stimulus.png";
    return job;
}

// A record's JSON value as the form's text.
std::string text_of_record(const std::string& record) {
    const nlohmann::json value = nlohmann::json::parse(record);
    if (value.is_null()) return "";
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    return record; // a number, as the record writes it
}

} // namespace

FormTexts empty_form() {
    return FormTexts(stimulus_parameters().size());
}

int parameter_index(std::string_view key) {
    const auto table = stimulus_parameters();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].key == key) return static_cast<int>(i);
    return -1;
}

FormCheck check_form(const FormTexts& texts) {
    const auto table = stimulus_parameters();
    FormCheck check;
    check.refusals.resize(table.size());
    bool refused = false;
    for (std::size_t i = 0; i < table.size() && i < texts.size(); ++i) {
        if (texts[i].empty()) continue;
        try {
            table[i].set(check.job, texts[i]);
        } catch (const Refused& refusal) {
            check.refusals[i] = refusal.refusal();
            refused = true;
        }
    }
    if (refused) return check;
    try {
        check.writer = std::make_shared<const StimulusWriter>(with_output(check.job));
    } catch (const Refused& refusal) {
        const int index = parameter_index(refusal.refusal().parameter);
        if (index >= 0)
            check.refusals[static_cast<std::size_t>(index)] = refusal.refusal();
        else
            check.general = refusal.refusal();
    } catch (const Error& error) {
        // A fault of the job as a whole (a file name no format takes), in the core's words.
        check.general = Refusal{"", RefusalKind::Malformed, error.what(), {}};
    }
    return check;
}

FormTexts form_of_job(const StimulusJob& job) {
    const auto table = stimulus_parameters();
    const StimulusJob defaults;
    FormTexts texts = empty_form();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::optional<std::string> value = table[i].record(job);
        if (!value || value == table[i].record(defaults)) continue;
        texts[i] = text_of_record(*value);
    }
    return texts;
}

} // namespace kestravel::designer
