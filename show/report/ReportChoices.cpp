/*
 * Reads the report's query string into choices and does the percent coding such strings need.
 * parse cuts the query at each '&', splits a pair at its first '=' and only then decodes both
 * halves, so an encoded '&' or '=' stays part of a value. A value that cannot be read becomes a
 * line in problems, and the pairs after it are still taken.
 */
#include "ReportChoices.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace
{
    int hexValue (char c)
    {
        if (c >= '0' && c <= '9')   return c - '0';
        if (c >= 'a' && c <= 'f')   return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')   return c - 'A' + 10;
        return -1;
    }

    ReportChoices::Edit makeEdit (ReportChoices::Edit::Kind kind, MessageRef at, int act, const std::string& text)
    {
        ReportChoices::Edit edit;
        edit.kind = kind;
        edit.at = at;
        edit.act = act;
        edit.text = text;
        return edit;
    }

    bool isDigits (std::string_view text)
    {
        return ! text.empty() && text.find_first_not_of ("0123456789") == std::string_view::npos;
    }
}

std::string ReportQuery::decode (std::string_view text)
{
    std::string plain;
    plain.reserve (text.size());

    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '+')
        {
            plain += ' ';
        }
        else if (text[i] == '%' && i + 2 < text.size() && hexValue (text[i + 1]) >= 0 && hexValue (text[i + 2]) >= 0)
        {
            // %2B gives 2 * 16 + 11 = 43, a '+'. A '%' without two hex digits after it is kept as
            // it stands.
            plain += (char) (hexValue (text[i + 1]) * 16 + hexValue (text[i + 2]));
            i += 2;
        }
        else
        {
            plain += text[i];
        }
    }

    return plain;
}

std::string ReportQuery::encode (std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;

    for (auto c : text)
    {
        // isalnum must not be given a negative value, which a byte of UTF-8 text can be where char
        // is signed.
        const auto byte = (unsigned char) c;

        if (std::isalnum (byte) || c == '-' || c == '.' || c == '_' || c == ':' || c == '~')
        {
            encoded += c;
        }
        else
        {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0x0f];
        }
    }

    return encoded;
}

std::optional<MessageRef> MessageRef::parse (std::string_view text)
{
    // Digits alone are taken as an id before a date is tried, so 20260101 is an id. A number too
    // large for 64 bits is refused.
    if (isDigits (text))
    {
        std::uint64_t id = 0;
        const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), id);

        if (error != std::errc() || end != text.data() + text.size())
            return std::nullopt;

        return MessageRef { id, 0 };
    }

    // An ISO 8601 time starts with its year; JUCE reads some other texts as times too.
    if (text.size() < 10 || ! isDigits (text.substr (0, 4)) || text[4] != '-')
        return std::nullopt;

    std::string iso (text);
    std::replace (iso.begin(), iso.end(), ' ', '+');
    const auto time = juce::Time::fromISO8601 (juce::String::fromUTF8 (iso.c_str()));

    // fromISO8601 gives the default time, the start of 1970, for text it cannot read, so that very
    // instant is refused as well.
    if (time == juce::Time())
        return std::nullopt;

    return MessageRef { std::nullopt, time.toMilliseconds() };
}

ReportChoices ReportChoices::parse (std::string_view query)
{
    using Kind = Edit::Kind;
    ReportChoices choices;

    while (! query.empty())
    {
        const auto end = std::min (query.find ('&'), query.size());
        const auto pair = query.substr (0, end);
        // The last pair has no '&' after it, so end + 1 would pass the end of the view, which
        // remove_prefix does not allow.
        query.remove_prefix (std::min (end + 1, query.size()));

        const auto equals = pair.find ('=');

        if (equals == std::string_view::npos)
            continue;

        const auto name = ReportQuery::decode (pair.substr (0, equals));
        const auto value = ReportQuery::decode (pair.substr (equals + 1));
        const auto text = name + "=" + value;

        // A field left blank in a form, as in from=&to=12, is neither a choice nor a problem.
        if (value.empty())
            continue;

        if (name == "merge")
        {
            int act = 0;
            const auto [at, error] = std::from_chars (value.data(), value.data() + value.size(), act);

            if (error != std::errc() || at != value.data() + value.size() || act < 1)
                choices.problems.push_back (text + ": not the number of an act");
            else if (choices.edits.size() < maxEdits)
                choices.edits.push_back (makeEdit (Kind::merge, {}, act, text));

            continue;
        }

        // from and to get the kind up here as well, but it is not used for them; unknown names
        // leave at the check below.
        const auto kind = name == "down" ? Kind::down : name == "split" ? Kind::split : Kind::up;

        if (name != "from" && name != "to" && name != "up" && name != "down" && name != "split")
            continue;

        const auto ref = MessageRef::parse (value);

        if (! ref.has_value())
        {
            choices.problems.push_back (text + ": not an id or an ISO 8601 time");
            continue;
        }

        // A later from or to replaces the earlier one, while edits add up in the order of the
        // address until maxEdits is reached.
        if (name == "from")
            choices.from = ref;
        else if (name == "to")
            choices.to = ref;
        else if (choices.edits.size() < maxEdits)
            choices.edits.push_back (makeEdit (kind, *ref, 0, text));
    }

    return choices;
}
