// The show report page: /report.json with this page's address choices, drawn as
// tables. Every correction is a change of address, so the server keeps nothing and a
// kept link shows the same report.
"use strict";

(function ()
{
    const main = document.getElementById ("report");

    function element (tag, text, className)
    {
        const e = document.createElement (tag);

        if (text !== undefined)
            e.textContent = text;

        if (className)
            e.className = className;

        return e;
    }

    function clock (iso)
    {
        return iso.substring (11, 19);
    }

    function length (seconds)
    {
        const s = Math.round (seconds);
        const pad = (n) => String (n).padStart (2, "0");
        return Math.floor (s / 3600) + ":" + pad (Math.floor (s / 60) % 60) + ":" + pad (s % 60);
    }

    // The address's choices, in their order, with the performance pinned by its from
    // and to so that the link keeps naming it after later shows.
    function baseChoices (report)
    {
        const params = new URLSearchParams (location.search);
        const pairs = [...params.entries()];
        const pinned = new URLSearchParams (report.performance.query);

        if (! params.has ("from"))
            pairs.unshift (["from", pinned.get ("from")]);

        if (! params.has ("to"))
            pairs.splice (1, 0, ["to", pinned.get ("to")]);

        return pairs;
    }

    function addressWith (pairs, name, value)
    {
        const params = new URLSearchParams();

        for (const [n, v] of pairs)
            if (! ((name === "from" || name === "to") && n === name))
                params.append (n, v);

        params.append (name, value);
        return "/report/?" + params.toString();
    }

    function table (head, rows, numberColumns)
    {
        const wrap = element ("div", undefined, "wide");
        const t = element ("table");
        const tr = element ("tr");

        head.forEach ((h, i) => tr.appendChild (element ("th", h, numberColumns.includes (i) ? "number" : "")));
        t.appendChild (tr);

        for (const row of rows)
        {
            const r = element ("tr", undefined, row.className || "");
            row.cells.forEach ((c, i) =>
            {
                const td = element ("td", undefined, numberColumns.includes (i) ? "number" : "");

                if (c instanceof Node)
                    td.appendChild (c);
                else
                    td.textContent = c;

                r.appendChild (td);
            });
            t.appendChild (r);
        }

        wrap.appendChild (t);
        return wrap;
    }

    function form (pairs, name, label, value)
    {
        const f = element ("form");
        f.method = "get";
        f.action = "/report/";

        for (const [n, v] of pairs)
        {
            if ((name === "from" || name === "to") && n === name)
                continue;

            const hidden = element ("input");
            hidden.type = "hidden";
            hidden.name = n;
            hidden.value = v;
            f.appendChild (hidden);
        }

        const l = element ("label", label + " ");
        const input = element ("input");
        input.type = "text";
        input.name = name;
        input.value = value;
        input.title = "A message's id or its ISO 8601 time";
        l.appendChild (input);
        f.appendChild (l);
        f.appendChild (element ("button", "Apply"));
        return f;
    }

    function draw (report)
    {
        main.textContent = "";
        main.appendChild (element ("h1", "Show report"));

        if (report.problems.length > 0)
            main.appendChild (element ("p", "Left out: " + report.problems.join ("; "), "problems"));

        if (! report.found)
        {
            main.appendChild (element ("p", "No performance in the show log."));
            return;
        }

        const pairs = baseChoices (report);
        const p = report.performance;
        const date = new Date (report.date + "T12:00:00");
        main.appendChild (element ("p", date.toLocaleDateString (undefined, { weekday: "long", year: "numeric", month: "long", day: "numeric" })
                                        + " · performance " + clock (p.first.time) + " to " + clock (p.last.time)
                                        + " · " + p.messages + " messages"
                                        + (report.preshow ? " · preshow " + clock (report.preshow.first.time) + " to " + clock (report.preshow.last.time) : ""),
                                   "times"));

        const downloads = element ("p", undefined, "downloads");
        const query = location.search;

        for (const [name, path] of [["CSV", "/report.csv"], ["Plain text", "/report.txt"], ["JSON", "/report.json"]])
        {
            const a = element ("a", name);
            a.href = path + query;
            downloads.appendChild (a);
        }

        const print = element ("a", "Print");
        print.href = "#";
        print.addEventListener ("click", (event) => { event.preventDefault(); window.print(); });
        downloads.appendChild (print);
        main.appendChild (downloads);

        const rows = [];

        report.acts.forEach ((act, i) =>
        {
            if (i > 0)
            {
                const interval = report.intervals[i - 1];
                rows.push ({ className: "interval", cells: ["Interval", clock (interval.start), clock (interval.end), length (interval.seconds), ""] });
            }

            const fix = element ("span", undefined, "fix");

            if (i + 1 < report.acts.length)
            {
                const merge = element ("a", "merge with act " + (i + 2));
                merge.href = addressWith (pairs, "merge", String (i + 1));
                fix.appendChild (merge);
            }

            rows.push ({ cells: ["Act " + act.number, clock (act.up), clock (act.down), length (act.seconds), fix] });
        });

        rows.push ({ className: "total", cells: ["Run time", "", "", length (report.runSeconds), ""] });
        rows.push ({ cells: ["Show time", "", "", length (report.showSeconds), ""] });
        main.appendChild (element ("h2", "Acts and intervals"));
        main.appendChild (table (["", "Up", "Down", "Length", ""], rows, [3]));

        main.appendChild (element ("h2", "Holds"));

        if (report.holds.length === 0)
            main.appendChild (element ("p", "None."));
        else
            main.appendChild (table (["Act", "Department", "Cue", "Start", "Length"],
                                     report.holds.map ((h) => ({ cells: [String (h.act), h.departmentName, h.cue, clock (h.start), length (h.seconds)] })), [4]));

        main.appendChild (element ("h2", "Pauses"));

        if (report.pauses.length === 0)
            main.appendChild (element ("p", "None."));
        else
            main.appendChild (table (["Act", "Start", "Length", "Cue before", "Cue after"],
                                     report.pauses.map ((x) => ({ cells: [String (x.act), clock (x.start), length (x.seconds),
                                                                          x.before.department + " " + x.cueBefore,
                                                                          x.after.department + " " + x.cueAfter + (x.restart ? " (restarted)" : "")] })), [2]));

        main.appendChild (element ("h2", "Departments"));
        main.appendChild (table (["Department", "GOs", "First cue", "Last cue", "Stopped"],
                                 report.departments.map ((d) => ({ cells: [d.name, String (d.gos), d.firstCue, d.lastCue, d.stopped.join (" ")] })), [1]));

        // What the alerts said during the performance, as the show log kept them.
        main.appendChild (element ("h2", "Alerts"));

        if ((report.alerts || []).length === 0)
            main.appendChild (element ("p", "None."));
        else
            main.appendChild (table (["Time", "Kind", "Department", "Cue", "Alert"],
                                     report.alerts.map ((a) => ({ cells: [clock (a.time), a.kind, a.department, a.cue, a.text] })), []));

        // The corrections: each a form whose answer is a new address.
        const fix = element ("section", undefined, "fix");
        fix.appendChild (element ("h2", "Correct the report"));
        fix.appendChild (element ("p", "Give a message's id (the log's Id column) or its time, as 2026-12-16T19:30:02."));

        report.acts.forEach ((act, i) =>
        {
            fix.appendChild (form (pairs, "up", "Act " + (i + 1) + " up at", act.upMessage.time));
            fix.appendChild (form (pairs, "down", "Act " + (i + 1) + " down at", act.downMessage.time));
        });

        fix.appendChild (form (pairs, "split", "New act at", ""));
        fix.appendChild (form (pairs, "from", "Performance starts at", p.first.time));
        fix.appendChild (form (pairs, "to", "Performance ends at", p.last.time));

        const undo = element ("a", "Undo every correction");
        undo.href = "/report/?" + new URLSearchParams (report.performance.query).toString();
        fix.appendChild (undo);
        main.appendChild (fix);

        if (report.performances.length > 1)
        {
            const nav = element ("nav", undefined, "performances");
            nav.appendChild (element ("h2", "Other performances"));
            const list = element ("ul");

            for (const other of report.performances.slice().reverse())
            {
                const item = element ("li");
                const a = element ("a", other.first.time.substring (0, 10) + " " + clock (other.first.time) + " to " + clock (other.last.time));
                a.href = "/report/?" + other.query;
                item.appendChild (a);
                list.appendChild (item);
            }

            nav.appendChild (list);
            main.appendChild (nav);
        }
    }

    fetch ("/report.json" + location.search, { cache: "no-store" })
        .then ((response) => response.ok ? response.json() : response.text().then ((text) => { throw new Error (text); }))
        .then (draw)
        .catch ((error) =>
        {
            document.getElementById ("status").textContent = "No report: " + error.message;
        });
})();
