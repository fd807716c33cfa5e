/*
 * Finds a performance in a list of messages and breaks it down into preshow, acts, intervals,
 * holds, pauses and counts for each department. The list is cut twice at quiet spells: at the
 * performance gap into stretches, then the chosen performance at the interval gap into segments,
 * which become the acts. The user's edits correct the acts before anything is counted, so all
 * later figures follow them. Most steps pass index ranges into the one list, which must be in time
 * order. Alerts come in afterwards through addAlerts, which needs the performance already found.
 */
#include "ShowReport.h"

#include <algorithm>
#include <map>

namespace
{
    using Messages = std::vector<LoggedMessage>;

    // A preshow check is a few messages or a few minutes; a stretch of more is an act.
    constexpr std::size_t preshowMaxMessages = 5;
    constexpr juce::int64 preshowMaxMs = 5 * 60 * 1000;

    // The same GO again within this is a repeat, not another cue.
    constexpr juce::int64 repeatMs = 1000;

    /** Messages a to b, both included, by index. */
    struct Range
    {
        // Both ends count, so a Range holds at least one message and cannot stand for none.
        // Whoever makes one must first know that there is a message.
        std::size_t first = 0, last = 0;
        bool holds (std::size_t i) const noexcept     { return first <= i && i <= last; }
    };

    // Ids go up by one within a run. Any other step counts as a restart, so a message missing from
    // the log does too.
    bool isRestart (const LoggedMessage& before, const LoggedMessage& after)
    {
        return after.id != before.id + 1;
    }

    /** The quiet known between two messages in a row: all of it, but across a restart
        only what followed the new run's start, which its first id says. */
    juce::int64 getKnownQuietMs (const LoggedMessage& before, const LoggedMessage& after)
    {
        const auto all = after.time - before.time;

        if (! isRestart (before, after))
            return all;

        // An id is in microseconds, the times in milliseconds. With a message at 20:00, a new run
        // from 20:30 and its first message at 20:32, only 2 minutes are known to be quiet, not 32.
        const auto runStart = (juce::int64) (after.id / 1000);
        // A start outside the two messages tells nothing of the time between them, as when a
        // message is missing in the middle of a run; then the whole time counts.
        return runStart > before.time && runStart <= after.time ? after.time - runStart : all;
    }

    // Either limit is enough: four messages over an hour are short, and so are fifty within four
    // minutes. Five messages over five full minutes are not.
    bool isShort (const Messages& messages, Range range)
    {
        return range.last - range.first + 1 < preshowMaxMessages
            || messages[range.last].time - messages[range.first].time < preshowMaxMs;
    }

    // The ranges come in order and together cover all of within, so there is always at least one.
    // A quiet spell just as long as the gap does split: messages at 0, 10 and 25 minutes with a
    // gap of 15 give 0 to 1 and 2 to 2.
    std::vector<Range> splitAtGaps (const Messages& messages, Range within, juce::int64 gapMs, bool knownQuietOnly)
    {
        std::vector<Range> ranges { { within.first, within.first } };

        for (auto i = within.first + 1; i <= within.last; ++i)
        {
            // Performances are split by the whole time, intervals only by known quiet: while the
            // monitor was not running, the act may have gone on unseen.
            const auto quiet = knownQuietOnly ? getKnownQuietMs (messages[i - 1], messages[i])
                                              : messages[i].time - messages[i - 1].time;

            if (quiet >= gapMs)
                ranges.push_back ({ i, i });
            else
                ranges.back().last = i;
        }

        return ranges;
    }

    ShowReport::Moment momentOf (const LoggedMessage& message)
    {
        return { message.id, message.time, message.cue, message.department.getName() };
    }

    ShowReport::Span spanOf (const Messages& messages, Range range)
    {
        return { momentOf (messages[range.first]), momentOf (messages[range.last]), range.last - range.first + 1 };
    }

    /** The first message at or after the reference (or, where latest, the last at or
        before it), or nothing where there is none of that id or in that direction. */
    std::optional<std::size_t> find (const Messages& messages, const MessageRef& ref, bool latest)
    {
        // Searched one by one, as the list is ordered by time and not by id. An id names one
        // message, so latest makes no difference.
        if (ref.id.has_value())
        {
            for (std::size_t i = 0; i < messages.size(); ++i)
                if (messages[i].id == *ref.id)
                    return i;

            return std::nullopt;
        }

        const auto after = std::lower_bound (messages.begin(), messages.end(), ref.time,
                                             [] (const LoggedMessage& m, juce::int64 t) { return m.time < t; });

        if (! latest)
            return after == messages.end() ? std::nullopt : std::optional ((std::size_t) (after - messages.begin()));

        // This is the first message later than the reference, so the one before it is the last at
        // or before it. For times 10, 20, 20 and 30 and a reference of 20, latest gives index 2
        // and the other way index 1. At the very beginning there is none before it.
        const auto upTo = std::upper_bound (messages.begin(), messages.end(), ref.time,
                                            [] (juce::int64 t, const LoggedMessage& m) { return t < m.time; });
        return upTo == messages.begin() ? std::nullopt : std::optional ((std::size_t) (upTo - messages.begin() - 1));
    }

    /** The stretches of traffic between quiet spells of the performance gap. */
    std::vector<Range> findStretches (const Messages& messages, const ReportSettings& settings)
    {
        // Without this, size() - 1 would wrap round to a huge index.
        if (messages.empty())
            return {};

        return splitAtGaps (messages, { 0, messages.size() - 1 }, settings.getPerformanceGapMs(), false);
    }

    /** An act as the heuristics see one: up at its first GO (its first message where it
        has none), down at its last message. */
    Range actOf (const Messages& messages, Range segment)
    {
        // Messages before that GO then belong to no act, and so to none of its holds, pauses or
        // counts.
        for (auto i = segment.first; i <= segment.last; ++i)
            if (messages[i].isGo())
                return { i, segment.last };

        return segment;
    }

    // Applies the edits to the list of acts in place, one by one: an edit sees what those before
    // it did, and an act's number means its place at that moment. Each edit keeps the acts in
    // order, apart from one another and with at least one message each. One that cannot be done
    // adds a problem and leaves the acts as they were. It holds references only, so the three
    // lists must outlive it.
    class Corrector
    {
    public:
        Corrector (const Messages& m, std::vector<Range>& a, std::vector<std::string>& p)
            : messages (m), acts (a), problems (p) {}

        void apply (const ReportChoices::Edit& edit, Range performance)
        {
            using Kind = ReportChoices::Edit::Kind;

            if (edit.kind == Kind::merge)
            {
                // Acts count from 1 here, so edit.act is also the index of the act after it. Of
                // three acts, 2 can be merged with the third, but 3 has none after it.
                if ((std::size_t) edit.act >= acts.size())
                    return problem (edit, "there is no act " + std::to_string (edit.act) + " with one after it");

                const auto at = (std::size_t) edit.act - 1;
                // The messages between the two acts become part of the merged one, and their
                // interval goes.
                acts[at].last = acts[at + 1].last;
                acts.erase (acts.begin() + (std::ptrdiff_t) at + 1);
                return;
            }

            // A down given as a time takes the last message at or before it, an up or a split the
            // first at or after it.
            const auto found = find (messages, edit.at, edit.kind == Kind::down);

            // Measured against the whole performance and not the acts, so that an up or a down can
            // reach into the preshow or an interval.
            if (! found.has_value() || ! performance.holds (*found))
                return problem (edit, "no message of the performance there");

            const auto i = *found;

            if (edit.kind == Kind::up)
            {
                // The first act that does not end before the message. Inside an act its up moves
                // later; in the quiet before one it moves earlier. The act before has ended by
                // then, so the two cannot overlap.
                const auto act = std::find_if (acts.begin(), acts.end(), [i] (const Range& r) { return i <= r.last; });

                if (act == acts.end())
                    return problem (edit, "no act holds it or follows it");

                act->first = i;
            }
            else if (edit.kind == Kind::down)
            {
                // The same from the other end: the last act that starts at or before the message.
                // The next one starts after it, so a later down cannot run into it.
                const auto act = std::find_if (acts.rbegin(), acts.rend(), [i] (const Range& r) { return r.first <= i; });

                if (act == acts.rend())
                    return problem (edit, "no act holds it or comes before it");

                act->last = i;
            }
            else
            {
                // The message must come after the act's up, or the first half would be empty. An
                // act of messages 10 to 50 split at 30 becomes 10 to 29 and 30 to 50.
                const auto act = std::find_if (acts.begin(), acts.end(), [i] (const Range& r) { return r.first < i && i <= r.last; });

                if (act == acts.end())
                    return problem (edit, "no act holds it after its up");

                // Taken before the act is shortened, as it needs the old end.
                const Range second { i, act->last };
                act->last = i - 1;
                acts.insert (act + 1, second);
            }
        }

    private:
        void problem (const ReportChoices::Edit& edit, const std::string& why)
        {
            problems.push_back (edit.text + ": " + why);
        }

        const Messages& messages;
        std::vector<Range>& acts;
        std::vector<std::string>& problems;
    };

    // A department's cue, and its device's for a command that names no list.
    void setCurrentCue (std::map<MscDepartment, juce::String>& currentCues, const LoggedMessage& message)
    {
        currentCues[message.department] = message.cue;
        // With an empty list in the key, this is the last cue of any list of the device. Where the
        // department itself names no list, both lines write the same entry.
        currentCues[{ message.department.commandFormat, message.department.deviceId, {} }] = message.cue;
    }

    bool resumes (const LoggedMessage& message, const MscDepartment& stopped)
    {
        if (message.command != MscCommand::resume && ! message.isGo())
            return false;

        // A STOP without a list stops the device's every list.
        return message.department.commandFormat == stopped.commandFormat
            && message.department.deviceId == stopped.deviceId
            && (stopped.cueList.isEmpty() || stopped.cueList == message.department.cueList);
    }

    // Walks one act and pairs each STOP with the first later GO or RESUME that fits it. Open stops
    // are forgotten at the act's end, so one that nothing resumes gives no hold. The current cues
    // belong to the caller and carry over from act to act.
    void findHolds (const Messages& messages, Range act, int number, ShowReport& report,
                    std::map<MscDepartment, juce::String>& currentCues)
    {
        struct Open
        {
            MscDepartment department;
            juce::String cue;
            // Points into the messages, which do not change while the report is made.
            const LoggedMessage* stop;
        };

        std::vector<Open> open;

        for (auto i = act.first; i <= act.last; ++i)
        {
            const auto& message = messages[i];

            // Goes through all the open stops, as one GO can end several: that of its own list and
            // one for the whole device. This comes before the message's own STOP is opened below.
            for (auto it = open.begin(); it != open.end();)
            {
                if (resumes (message, it->department))
                {
                    report.holds.push_back ({ it->department, it->cue, it->stop->id, it->stop->time, message.time, number });
                    it = open.erase (it);
                }
                else
                {
                    ++it;
                }
            }

            if (message.isGo())
                setCurrentCue (currentCues, message);

            if (message.command == MscCommand::stop)
            {
                // A STOP that names no cue stops what the department is in.
                const auto cue = message.cue.isNotEmpty() ? message.cue : currentCues[message.department];
                // A second STOP of a department that is already held starts nothing new: the hold
                // runs from the first.
                const auto already = std::any_of (open.begin(), open.end(), [&] (const Open& o) { return o.department == message.department; });

                if (! already)
                    open.push_back ({ message.department, cue, &message });
            }
        }
    }

    // Adds one act to the totals of the whole performance, which is why all three maps belong to
    // the caller. A GO counts as a repeat where the department's last one had the same cue and
    // path less than a second before.
    void countDepartments (const Messages& messages, Range act, std::map<MscDepartment, ShowReport::Department>& departments,
                           std::map<MscDepartment, const LoggedMessage*>& lastGos,
                           std::map<MscDepartment, juce::String>& currentCues)
    {
        for (auto i = act.first; i <= act.last; ++i)
        {
            const auto& message = messages[i];
            // Made on the first message of any kind, so a department that sent only a STOP is
            // listed too, with 0 GOs.
            auto& department = departments[message.department];
            department.department = message.department;

            if (message.isGo())
            {
                auto& last = lastGos[message.department];

                if (last != nullptr && last->cue == message.cue && last->path == message.path
                     && message.time - last->time < repeatMs)
                {
                    ++department.repeats;
                }
                else
                {
                    ++department.gos;

                    // Stays open until a counted GO names a cue, while lastCue below takes the cue
                    // of each counted GO.
                    if (department.firstCue.isEmpty())
                        department.firstCue = message.cue;

                    department.lastCue = message.cue;
                }

                // Moved on by a repeat as well, so each GO is measured from the one just before
                // it: GOs at 0, 0.8 and 1.6 seconds are one GO and two repeats.
                last = &message;
                setCurrentCue (currentCues, message);
            }
            else if (message.command == MscCommand::stop)
            {
                auto cue = message.cue;

                if (cue.isEmpty())
                    if (const auto current = currentCues.find (message.department); current != currentCues.end())
                        cue = current->second;

                // Each cue is listed once, in the order they were first stopped; a STOP whose cue
                // is unknown adds nothing.
                if (cue.isNotEmpty() && std::find (department.stopped.begin(), department.stopped.end(), cue) == department.stopped.end())
                    department.stopped.push_back (cue);
            }
        }
    }
}

// Time within the acts only, where getShowMs also counts the intervals: acts of 60 and 50 minutes
// with 20 between them run 110 and show 130.
juce::int64 ShowReport::getRunMs() const
{
    juce::int64 total = 0;

    for (const auto& act : acts)
        total += act.getMs();

    return total;
}

juce::int64 ShowReport::getShowMs() const
{
    return acts.empty() ? 0 : acts.back().down.time - acts.front().up.time;
}

// The messages must be sorted by time. Without a performance it returns early with found false,
// but with the problems and the list of performances filled in.
ShowReport ShowReport::make (const Messages& messages, const ReportSettings& settings, const ReportChoices& choices)
{
    ShowReport report;
    report.settings = settings;
    report.problems = choices.problems;

    const auto stretches = findStretches (messages, settings);
    std::vector<Range> performances;

    // A short stretch that stands alone is a check, not a performance.
    for (const auto& stretch : stretches)
        if (! isShort (messages, stretch))
            performances.push_back (stretch);

    for (const auto& performance : performances)
        report.performances.push_back (spanOf (messages, performance));

    // The performance: where the address marks it, else the latest.
    std::optional<std::size_t> first, last;

    // The search and its test are one step: first is set here, and where it stays empty the mark
    // is reported and then treated as if it had not been given.
    if (choices.from.has_value() && ! (first = find (messages, *choices.from, false)).has_value())
        report.problems.push_back ("from: no message of the log there");

    if (choices.to.has_value() && ! (last = find (messages, *choices.to, true)).has_value())
        report.problems.push_back ("to: no message of the log there");

    // The stretches cover all the messages between them, so one always holds i and the result can
    // be read without a test.
    const auto stretchOf = [&] (std::size_t i)
    {
        return *std::find_if (stretches.begin(), stretches.end(), [i] (const Range& r) { return r.holds (i); });
    };

    Range performance;

    // With both ends marked, the performance is all between them, even across a performance gap or
    // in a stretch too short to be listed.
    if (first.has_value() || last.has_value())
    {
        // Where only one end is given, the other is the end of the stretch that holds it;
        // not value_or(), whose argument would read the end that is missing.
        performance.first = first.has_value() ? *first : stretchOf (*last).first;
        performance.last = last.has_value() ? *last : stretchOf (*first).last;

        if (performance.first > performance.last)
        {
            report.problems.push_back ("from comes after to");
            return report;
        }
    }
    else if (! performances.empty())
    {
        performance = performances.back();
    }
    else
    {
        return report;
    }

    // From here on there is at least one act: a split gives at least one segment, the preshow
    // leaves one over, and a merge needs two.
    report.found = true;
    report.performance = spanOf (messages, performance);

    auto segments = splitAtGaps (messages, performance, settings.getIntervalGapMs(), true);

    // A short first stretch is the preshow, where the performance's start was marked
    // too (a kept link marks it): up=X takes it into the first act.
    if (segments.size() > 1 && isShort (messages, segments.front()))
    {
        Range preshow { segments.front().first, segments.front().last };

        // Several short segments at the start make one preshow: of segments with 2, 3 and 200
        // messages, the first two go. The last one left always stays, as an act needs it, and a
        // short segment after a long one is not touched.
        while (segments.size() > 1 && isShort (messages, segments.front()))
        {
            preshow.last = segments.front().last;
            segments.erase (segments.begin());
        }

        report.preshow = spanOf (messages, preshow);
    }

    std::vector<Range> acts;

    for (const auto& segment : segments)
        acts.push_back (actOf (messages, segment));

    Corrector corrector (messages, acts, report.problems);

    for (const auto& edit : choices.edits)
        corrector.apply (edit, performance);

    // One map of cues for each of the two walks below. Both go over the same act, so with a shared
    // map the second would begin with the cues of the act's end and name the wrong one for an
    // early STOP.
    std::map<MscDepartment, juce::String> holdCues, countCues;
    std::map<MscDepartment, Department> departments;
    std::map<MscDepartment, const LoggedMessage*> lastGos;

    for (std::size_t a = 0; a < acts.size(); ++a)
    {
        const auto act = acts[a];
        const auto number = (int) a + 1;
        report.acts.push_back ({ momentOf (messages[act.first]), momentOf (messages[act.last]) });

        // Runs from the down before to this up, both as corrected by the edits.
        if (a > 0)
            report.intervals.push_back ({ messages[acts[a - 1].last].time, messages[act.first].time });

        findHolds (messages, act, number, report, holdCues);
        countDepartments (messages, act, departments, lastGos, countCues);

        // Starts at the act's second message, so the quiet before the act is not a pause. The
        // whole time counts here, even across a restart: an outage too uncertain to make an
        // interval shows as a pause, with its mark.
        for (auto i = act.first + 1; i <= act.last; ++i)
            if (messages[i].time - messages[i - 1].time > settings.getHoldGapMs())
                report.pauses.push_back ({ momentOf (messages[i - 1]), momentOf (messages[i]), number,
                                           isRestart (messages[i - 1], messages[i]) });
    }

    // They come in the order of the map's keys, not that of their first GO.
    for (auto& entry : departments)
        report.departments.push_back (std::move (entry.second));

    return report;
}

// To be called after make(), whose performance decides which alerts belong: those from its first
// message to one minute after its last, both ends included. Without a performance none do.
void ShowReport::addAlerts (const std::vector<ShowLogAlerts::Entry>& logged)
{
    if (! found)
        return;

    constexpr juce::int64 afterLastMs = 60 * 1000;
    const auto from = preshow.has_value() ? preshow->first.time : performance.first.time;
    const auto to = performance.last.time + afterLastMs;

    for (const auto& entry : logged)
    {
        const auto ms = entry.time.toMilliseconds();

        if (ms >= from && ms <= to)
            alerts.push_back (entry);
    }

    // They arrive with the newest day first, so they are sorted by time; those of the same time
    // keep their order.
    std::stable_sort (alerts.begin(), alerts.end(), [] (const ShowLogAlerts::Entry& a, const ShowLogAlerts::Entry& b)
    {
        return a.time < b.time;
    });

    // Cut after the sort, so that the earliest alerts are the ones kept, as the problem says.
    if (alerts.size() > maxAlerts)
    {
        problems.push_back ("alerts after the first " + std::to_string (maxAlerts) + " are left out");
        alerts.resize (maxAlerts);
    }
}
