/*
 * Writes a whole file by first writing the text into a temporary file named after the file and the
 * process id, then renaming that over the file. Any failure, whether opening, writing, closing or
 * renaming, removes the temporary file and throws.
 */
#include "framework/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace veltra {

void WriteWholeFile(const std::string& AFile, const std::string& AText, mode_t AMode) {
    namespace fs = std::filesystem;
    // The process id keeps two processes writing the same file from using one temporary file.
    const std::string temp = AFile + ".tmp-" + std::to_string(::getpid());
    auto fail = [&](const std::string& AReason) {
        ::unlink(temp.c_str());
        throw std::runtime_error("Cannot write \"" + AFile + "\"" + (AReason.empty() ? "" : ": " + AReason));
    };
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, AMode);
    if (fd < 0) fail(std::strerror(errno));
    std::size_t written = 0;
    while (written < AText.size()) {
        const ssize_t n = ::write(fd, AText.data() + written, AText.size() - written);
        // A write interrupted by a signal is retried; a short write just advances and loops for
        // the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // errno is saved before close, which could overwrite it.
            const int error = errno;
            ::close(fd);
            fail(std::strerror(error));
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) fail(std::strerror(errno));
    std::error_code error;
    fs::rename(temp, AFile, error);
    if (error) fail(error.message());
}

}  // namespace veltra
