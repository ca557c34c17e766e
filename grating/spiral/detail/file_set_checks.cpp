/*
 * Examines a job's list of file names against the file system and throws at the first conflict; it
 * creates and writes nothing. The checks share no state, so none depends on another having run.
 * Names are compared by file_identity, while questions of existence, kind and room are put to the
 * path written_path gives. Where an Error is thrown, the caller's `current` is set first, so that
 * it still names the file once the exception has left.
 */
#include "grating/spiral/detail/file_set_checks.hpp"

#include "grating/error.hpp"
#include "grating/output/output_file.hpp"

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unordered_map>

namespace kestravel {
namespace {

// The least a job's image files can take: their values' bytes, exactly or nearly for BMP, PGM
// and NPY; a PNG's deflated rows at least 1/1032 of them (deflate's best ratio).
std::uint64_t least_bytes(const OutputFormat& format, std::int32_t width, std::int32_t height,
                          std::int32_t frames_in_file) {
    // Each factor is widened before multiplying, since the product passes 32 bits easily: 4096 x
    // 4096 x 300 frames is 5,033,164,800 values.
    const std::uint64_t values =
        std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(frames_in_file);
    switch (format.image) {
    case ImageFormat::Png:
        // Multiplying before dividing keeps the precision, and rounding down keeps the result a
        // lower bound: 1000 x 1000 values of U16 give 2,000,000 / 1032 = 1937 bytes.
        return values * (format.sample == SampleFormat::U16 ? 2 : 1) / 1032;
    case ImageFormat::Pgm:
        return values * (format.sample == SampleFormat::U16 ? 2 : 1);
    case ImageFormat::Bmp:
        return values * 3;
    case ImageFormat::Npy:
        return values * 4;
    }
    return 0;
}

} // namespace

void check_distinct_files(const std::vector<std::string>& files, std::string& current) {
    std::unordered_map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // emplace leaves the map as it was when the identity is already there, so `at` holds the
        // index of the earlier file. For a, b and a link to a, i = 2 finds index 0 and the message
        // names a and the link.
        const auto [at, fresh] = seen.emplace(file_identity(files[i]), i);
        if (!fresh) {
            current = files[i];
            throw Error(files[at->second] + " and " + files[i] + " are the same file");
        }
    }
}

std::string memory_words(std::size_t bytes) {
    static constexpr const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    auto value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // The bound on `unit` keeps the index inside the table whatever the size. 3,435,973,837 bytes
    // are divided three times and come out as 3.2 GiB.
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    // One decimal is shown only below 100 and never for plain bytes: 1536 gives "1.5 KiB", 524288
    // gives "512 KiB".
    std::snprintf(text, sizeof text, unit == 0 || value >= 100 ? "%.0f %s" : "%.1f %s", value,
                  units[unit]);
    return text;
}

void check_free_space(const std::vector<std::string>& files, const OutputFormat& format,
                      std::int32_t width, std::int32_t height, std::int32_t frames) {
    const bool one_file = format.image == ImageFormat::Npy;
    const std::uint64_t each = least_bytes(format, width, height, one_file ? frames : 1);
    struct Room {
        std::string directory;
        std::uint64_t needed = 0;
        std::uint64_t free = 0;
    };
    std::map<unsigned long, Room> rooms;               // by file system id
    std::map<std::string, unsigned long> file_systems; // each directory's file system id
    for (const std::string& file : files) {
        const std::string target = written_path(file);
        struct stat st {};
        // Only an existing target that is not a regular file is passed over. A failed stat goes on
        // to be counted, because a file still to be created needs its room.
        if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) continue;
        // The frames of a sequence share a directory: one statvfs for it.
        const std::string directory = directory_of(target);
        auto known = file_systems.find(directory);
        if (known == file_systems.end()) {
            struct statvfs fs {};
            // A directory that fails here is not remembered, so the next file in it asks again;
            // none of these files adds to a total.
            if (::statvfs(directory.c_str(), &fs) != 0) continue;
            known = file_systems.emplace(directory, fs.f_fsid).first;
            Room& room = rooms[fs.f_fsid];
            // The first directory met on a file system names it in the message and fixes its free
            // space; later directories there only add to `needed`. f_bavail counts the blocks open
            // to unprivileged users, in units of f_frsize.
            if (room.directory.empty()) {
                room.directory = directory;
                room.free = std::uint64_t(fs.f_bavail) * std::uint64_t(fs.f_frsize);
            }
        }
        // Needs add up per file system, not per directory: two directories on one disk needing 6
        // GiB each are refused with 10 GiB free, though either alone would fit.
        rooms[known->second].needed += each;
    }
    for (const auto& [id, room] : rooms)
        if (room.needed > room.free)
            throw FileError("the files need at least " + memory_words(room.needed) +
                                " but the file system of " + full_path(room.directory) + " has " +
                                memory_words(room.free) + " free",
                            ENOSPC);
}

void check_replay_files(const std::vector<std::string>& files, const WriteControl& control,
                        std::string& current) {
    if (!control.source_record.empty()) {
        const std::string record = file_identity(control.source_record);
        for (const std::string& file : files)
            if (file_identity(file) == record) {
                current = file;
                throw Error(file + " is the record being replayed: a replay never writes over "
                                   "its record");
            }
    }
    if (!control.keep_other_files) return;
    std::set<std::string> own;
    // Own files are held by identity, so one that the job spells differently is still recognised.
    for (const std::string& file : control.own_files)
        own.insert(file_identity(file));
    for (const std::string& file : files) {
        struct stat st {};
        if (::stat(written_path(file).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // `current` is left alone here, as WriteFailed carries the file's name itself.
        if (own.count(file_identity(file)) == 0)
            throw WriteFailed(file + " exists and the record did not make it: a replay replaces "
                                     "only its record's own files",
                              file, EEXIST);
    }
}

} // namespace kestravel
