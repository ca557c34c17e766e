#include "render/job.hpp"

#include "grating/picture.hpp"
#include "grating/picture_file.hpp"
#include "render/output_path.hpp"

#include <exception>

namespace kestravel::render {
namespace {

void draw(DrawKind kind, Fields& fields, Picture& picture) {
    switch (kind) {
    case DrawKind::KBased:
        draw_k_based(fields, picture);
        return;
    case DrawKind::PhiBased:
        draw_phi_based(fields, picture);
        return;
    case DrawKind::PBased:
        draw_p_based(fields, picture);
        return;
    }
}

} // namespace

JobResult run_job(const Job& job) {
    JobResult result{job.fields, std::nullopt};
    try {
        Picture picture;
        draw(job.draw, result.fields, picture);
        if (job.output) write_picture_file(full_path(*job.output), picture);
    } catch (const std::exception& e) {
        // The program's own failures (kestravel::Error) and anything else, out of memory say:
        // either way this job's alone.
        result.error = e.what();
    }
    return result;
}

} // namespace kestravel::render
