#include "grating/output/temporary_files.hpp"

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace kestravel {

// One table entry. A path is written only while its entry is claimed and not yet live, and read
// by the handler only while live.
class TemporaryFile {
  public:
    enum State : int { Free, Claimed, Live };
    std::atomic<int> state{Free};
    std::atomic<char*> path{nullptr};
    std::size_t capacity = 0; // of path's buffer; changed only while claimed
};

namespace {

// Blocks of entries, linked, never freed: the handler can walk them at any moment.
struct Block {
    static constexpr std::size_t size = 64;
    TemporaryFile entries[size];
    std::atomic<Block*> next{nullptr};
};

Block first_block;

TemporaryFile* claim() {
    for (Block* block = &first_block;;) {
        for (TemporaryFile& entry : block->entries) {
            int free = TemporaryFile::Free;
            if (entry.state.compare_exchange_strong(free, TemporaryFile::Claimed)) return &entry;
        }
        Block* next = block->next.load();
        if (next == nullptr) {
            auto* fresh = new Block;
            if (block->next.compare_exchange_strong(next, fresh))
                next = fresh;
            else
                delete fresh; // another thread added one: use that
        }
        block = next;
    }
}

extern "C" void on_fatal_signal(int signal) {
    remove_temporaries_and_die(signal);
}

} // namespace

TemporaryFile* note_temporary(const std::string& path) {
    TemporaryFile* entry = claim();
    if (entry->capacity < path.size() + 1) {
        // Not live, so no handler reads the old buffer.
        delete[] entry->path.exchange(nullptr);
        entry->path.store(new char[path.size() + 1]);
        entry->capacity = path.size() + 1;
    }
    std::memcpy(entry->path.load(), path.c_str(), path.size() + 1);
    entry->state.store(TemporaryFile::Live);
    return entry;
}

void forget_temporary(TemporaryFile* entry) {
    if (entry != nullptr) entry->state.store(TemporaryFile::Free);
}

void remove_temporaries() noexcept {
    for (Block* block = &first_block; block != nullptr; block = block->next.load())
        for (TemporaryFile& entry : block->entries)
            if (entry.state.load() == TemporaryFile::Live) {
                const char* path = entry.path.load();
                if (path != nullptr) ::unlink(path);
            }
}

void remove_temporaries_and_die(int signal) noexcept {
    remove_temporaries();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal); // a signal that did not end it after all
}

void remove_temporaries_on_fatal_signals() {
    static std::once_flag done;
    std::call_once(done, [] {
        for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                                 SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR}) {
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
                (current.sa_flags & SA_SIGINFO) != 0)
                continue;
            struct sigaction action {};
            action.sa_handler = on_fatal_signal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            ::sigaction(signal, &action, nullptr);
        }
    });
}

} // namespace kestravel
