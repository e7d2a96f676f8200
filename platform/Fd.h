#pragma once

#include <utility>

#include <unistd.h>

// An owned file descriptor: closed when it goes, moved but never copied, so that no path out of
// a function that opened it can leave it open.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd)
    { }
    Fd(Fd &&other) noexcept
        : m_fd(other.release())
    { }
    Fd &operator=(Fd &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Closes the one held, if any, and holds `fd`.
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Hands the descriptor to a new owner, which closes it.
    int release() { return std::exchange(m_fd, -1); }
    // A close that fails (EIO on a network file system) may have lost written data.
    bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd = -1;
};
