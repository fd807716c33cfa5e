#pragma once

#include <functional>
#include <ostream>
#include <streambuf>
#include <string>

/** A std::ostream whose whole lines are handed on, one at a time and without their line
    end, as they are finished: the code that prints to a stream prints, through it, to
    an output that never makes it wait (LineOutput, Say). */
class LineStream : public std::ostream
{
public:
    using Receiver = std::function<void (std::string line)>;

    explicit LineStream (Receiver receiver);

    /** A line left unfinished is handed on as it is. */
    ~LineStream() override;

private:
    class Buffer : public std::streambuf
    {
    public:
        explicit Buffer (Receiver r) : receiver (std::move (r)) {}

        void finish();

    protected:
        int_type overflow (int_type c) override;
        std::streamsize xsputn (const char* text, std::streamsize size) override;

    private:
        Receiver receiver;
        std::string pending;
    };

    Buffer buffer;
};
