#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace cli {

// A command's output, written as it is produced. To standard output, or to a file that is
// replaced atomically: the bytes go to a temporary file beside it, which takes the file's name
// only on commit(). A command that fails, or is interrupted, leaves the file as it was and no
// temporary file behind. A path that names something other than a regular file (/dev/null, a
// FIFO) is written directly, since it cannot be replaced.
class Output final
{
public:
    // Standard output.
    Output();
    // The file at `path`; check error() before writing.
    explicit Output(const std::string& path);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void write(std::string_view bytes);
    void write(const QString& text); // as UTF-8
    // Hands what was written so far on, so that a reader sees each finished piece at once.
    void flush();

    // Finishes the output; false (with error()) when it could not be written in full.
    bool commit();
    // Drops a file output without touching the file it would have replaced.
    void discard();

    // Empty while every write has succeeded.
    const QString& error() const { return m_error; }

private:
    void writeNow(const char* data, size_t size);
    void setError(const QString& action, int error);

    int m_fd = -1;
    bool m_ownsFd = false;
    std::string m_path;     // the file to replace, when writing to a temporary file
    std::string m_tempPath; // empty when writing directly
    std::string m_buffer;
    // Of a temporary file: bytes written, and how many of them the disk has been asked to take.
    off_t m_written = 0;
    off_t m_sentToDisk = 0;
    QString m_error;
    bool m_finished = false;
};

} // namespace cli
