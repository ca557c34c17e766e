#pragma once
// The form's texts, one per entry of the parameter table ("" for not given), made a stimulus job
// and checked by the core: each field's own refusal, then what the model and the writer refuse
// of the values together.

#include "grating/spiral/refusal.hpp"
#include "grating/spiral/stimulus_writer.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestravel::designer {

using FormTexts = std::vector<std::string>; // in the table's order

struct FormCheck {
    StimulusJob job;                              // every field that passed
    std::vector<std::optional<Refusal>> refusals; // per table entry
    std::optional<Refusal> general;               // a refusal that names no field
    // The writer of the job when nothing was refused (with a stand-in file name when the form
    // names none): its model, frames and format.
    std::shared_ptr<const StimulusWriter> writer;

    bool ok() const { return writer != nullptr; }
};

// The texts of a new form: every field empty.
FormTexts empty_form();

FormCheck check_form(const FormTexts& texts);

// The form's texts for a job: each entry's value as its record writes it, for the entries
// given (a record's "params" read back); "" where the job holds the entry's default.
FormTexts form_of_job(const StimulusJob& job);

// The table index of `key`, or -1.
int parameter_index(std::string_view key);

} // namespace kestravel::designer
