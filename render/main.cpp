// kestravel-render: the window's draw commands from the command line, one job or a batch.

#include "render/batch.hpp"
#include "render/json_line.hpp"
#include "render/options.hpp"

#include <iostream>

namespace {

int run_one(const kestravel::render::Job& job) {
    const kestravel::render::JobResult result = kestravel::render::run_job(job);
    std::cout << kestravel::render::result_line(result) << '\n';
    return result.error ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    auto parsed = kestravel::render::parse_options(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const auto& options = std::get<kestravel::render::Options>(parsed);

    using kestravel::render::run_batch;
    int status =
        options.batch ? run_batch(*options.batch, options.job, std::cout) : run_one(options.job);
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "kestravel-render: cannot write to standard output\n";
        status = 1;
    }
    return status;
}
