// cindravox-decode: prints what the Cindravox monitor would show for each MIDI Show
// Control message in a capture: a .syx file, a raw MIDI byte stream, or hex text.

#include "CaptureDecoder.h"

#include <fstream>
#include <iostream>

namespace
{
    const char* const usage =
        "Usage: cindravox-decode [--json] [FILE ...]\n"
        "Prints what the Cindravox monitor would show for each MIDI Show Control message\n"
        "in each FILE, or in standard input when there is none or FILE is -.\n"
        "A FILE holds binary MIDI bytes (a .syx file or a raw stream) or text with hex\n"
        "byte pairs (optional 0x) separated by blanks, commas or line ends, and # comments.\n"
        "\n"
        "  --json   one JSON object per message instead of the monitor's texts\n"
        "  --help   this text\n"
        "\n"
        "Exit status: 0 when every input was read, 1 when a file could not be read,\n"
        "2 for a usage error or text that is not hex.\n";
}

int main (int argc, char* argv[])
{
    std::ios::sync_with_stdio (false);

    auto format = CaptureFormat::text;
    std::vector<std::string> files;
    bool onlyFilesFollow = false;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg (argv[i]);

        if (onlyFilesFollow || arg == "-" || arg.rfind ("-", 0) != 0)
            files.push_back (arg);
        else if (arg == "--")
            onlyFilesFollow = true;
        else if (arg == "--json")
            format = CaptureFormat::json;
        else if (arg == "--help" || arg == "-h")
            return (std::cout << usage), 0;
        else
            return (std::cerr << "cindravox-decode: unknown option " << arg << "\n" << usage), 2;
    }

    if (files.empty())
        files.push_back ("-");

    int status = 0;

    for (const auto& file : files)
    {
        if (file == "-")
        {
            status = std::max (status, decodeCapture (std::cin, "stdin", format, std::cout, std::cerr));
            continue;
        }

        std::ifstream in (file, std::ios::binary);

        if (! in)
        {
            std::cerr << file << ": cannot be read" << std::endl;
            status = std::max (status, 1);
            continue;
        }

        status = std::max (status, decodeCapture (in, file, format, std::cout, std::cerr));
    }

    std::cout.flush();
    return status;
}
