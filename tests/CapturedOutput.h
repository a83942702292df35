#pragma once

// Standard output and standard error into files for as long as the object lives,
// so a test can read what the program printed.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

class CapturedOutput {
public:
    CapturedOutput()
        : m_out(redirect(stdout))
        , m_err(redirect(stderr))
    {
    }
    ~CapturedOutput()
    {
        m_out.restore();
        m_err.restore();
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    /// Everything printed so far.
    std::string out() { return m_out.text(); }
    std::string err() { return m_err.text(); }

private:
    struct Stream {
        std::FILE* stream = nullptr;
        std::FILE* file = nullptr;
        int saved = -1;
        std::string text()
        {
            std::fflush(stream);
            std::string all;
            std::rewind(file);
            char buffer[4096];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
                all.append(buffer, n);
            }
            std::fseek(file, 0, SEEK_END);
            return all;
        }
        void restore()
        {
            std::fflush(stream);
            dup2(saved, fileno(stream));
            close(saved);
            std::fclose(file);
        }
    };
    static Stream redirect(std::FILE* stream)
    {
        Stream s;
        s.stream = stream;
        // Wine's tmpfile() now and then fails to make its file (seen once in
        // many runs with tests in parallel): a few tries.
        for (int attempt = 0; attempt < 10 && s.file == nullptr; ++attempt) {
            s.file = std::tmpfile();
        }
        if (s.file == nullptr) {
            throw std::runtime_error(std::string("standard output could not be captured: no temporary file: ")
                                     + std::strerror(errno));
        }
        std::fflush(stream);
        s.saved = dup(fileno(stream));
        if (s.saved < 0 || dup2(fileno(s.file), fileno(stream)) < 0) {
            const int error = errno;
            std::fclose(s.file);
            throw std::runtime_error(
                std::string("standard output could not be captured: the stream could not be redirected: ")
                + std::strerror(error));
        }
        return s;
    }
    Stream m_out;
    Stream m_err;
};
