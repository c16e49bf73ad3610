#!/usr/bin/python3
"""Loads a web page of the game in headless Chromium (through ChromeDriver) at a desktop's
and a phone's size and checks it against the plain bulletin it stands beside (the league
page names the boards in full), that every column of its table is on the screen with nothing
scrolling sideways, then checks the JSON data against the score file (a board) or the league
table (a league).

    check_web_page.py --kind board --page P --bulletin B --data D --scores KESTOVAN.DAT
                      --hands-per-day 10 --hostile NAME --screenshots DIR/board
    check_web_page.py --kind league --page P --bulletin B --data D --table KESTOVAN.LGT ...

Prints every failure and exits 1 when there was one; the screenshots are
DIR/board-1280x900.png and DIR/board-390x844.png (the whole page).
"""

import argparse
import json
import os
import shutil
import struct
import sys
import tempfile
import urllib.parse

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.service import Service

SIZES = [(1280, 900), (390, 844)]
# The plain bulletins' columns: where each starts (the last runs to the line's end).
BOARD_COLUMNS = [0, 11, 32, 51, 64]
LEAGUE_COLUMNS = [0, 11, 32, 49, 63, 71]
RECORD = 87
SCALE = 10000

failures = []


def fail(text):
    failures.append(text)
    print("FAILED: " + text, flush=True)


def check(condition, text):
    if not condition:
        fail(text)
    return condition


def cp437(data):
    """Code page 437 as the game shows it; the test's names hold no control bytes."""
    return data.decode("cp437")


def bulletin_rows(path, columns):
    """The standings rows of a plain bulletin, each cut into its columns (blanks trimmed)."""
    with open(path, "rb") as f:
        lines = cp437(f.read()).split("\r\n")
    rules = [i for i, line in enumerate(lines) if line.startswith("\u2550" * 10)]
    rows = []
    for line in lines[rules[1] + 1:]:
        if line.startswith("\u2580"):
            break
        cuts = columns + [len(line)]
        rows.append([line[cuts[i]:cuts[i + 1]].strip() for i in range(len(columns))])
    return rows


def score_text(raw):
    """Whole points, halves to even, with thousands separators: the bulletins' figures."""
    whole, rest = divmod(abs(raw), SCALE)
    if rest * 2 > SCALE or (rest * 2 == SCALE and whole % 2 == 1):
        whole += 1
    return ("-" if raw < 0 and whole else "") + format(whole, ",")


def new_driver(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--hide-scrollbars"]:
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to start as root without it
    driver_path = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    return webdriver.Chrome(service=Service(executable_path=driver_path), options=options)


def no_alert(driver, where):
    try:
        alert = driver.switch_to.alert
        fail(where + ": an alert came up (" + alert.text + "): a script ran")
        alert.dismiss()
    except NoAlertPresentException:
        pass


def check_page(driver, args, expected_rows, players, size):
    width, height = size
    where = "%s page at %dx%d" % (args.kind, width, height)
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})
    driver.get("file://" + urllib.parse.quote(os.path.abspath(args.page)))
    no_alert(driver, where)
    js = driver.execute_script
    check(js("return window.innerWidth") == width, where + ": the window is %s wide" % js("return window.innerWidth"))
    check(js("return document.scripts.length") == 0, where + ": the page holds a script")
    check(js("return document.querySelectorAll('script,link,img,iframe,object,embed').length") == 0,
          where + ": the page loads something from elsewhere")
    resources = js("return performance.getEntriesByType('resource').map(e => e.name)")
    check(resources == [], where + ": the page fetched " + repr(resources))
    check(js("return document.characterSet") == "UTF-8", where + ": not UTF-8")

    rows = js("return [...document.querySelectorAll('table.standings tbody tr')]"
              ".map(r => [...r.cells].map(c => c.textContent.trim()))")
    check(rows == expected_rows, where + ": the rows differ from the plain bulletin's:\n  page     %r\n  bulletin %r"
          % (rows, expected_rows))
    text = js("return document.body.innerText")
    check(args.hostile[:21] in text, where + ": the hostile name does not show as text")
    labels = js("return [...document.querySelectorAll('svg.top text')].map(t => t.textContent)")
    check(any(args.hostile in label for label in labels), where + ": the chart does not name " + args.hostile)

    bars = js("return document.querySelectorAll('svg.top rect.bar').length")
    check(bars == min(10, players), where + ": %d bars for %d players" % (bars, players))
    if args.kind == "league":
        check(js("return document.querySelectorAll('ul.legend li').length") > 0, where + ": no legend")
        check(js("return document.querySelectorAll('svg.history rect.bar').length") == args.history,
              where + ": the champions' chart has %s bars, not %d"
              % (js("return document.querySelectorAll('svg.history rect.bar').length"), args.history))

    # Every column of the standings on the screen, and nothing that scrolls sideways: not the
    # document, not a box inside it.
    cells = js("""
        const out = [];
        for (const c of document.querySelectorAll('table.standings th, table.standings td')) {
          // What of the screen shows the cell: the window, cut by every box around it that
          // clips or scrolls what it holds.
          let left = 0, right = document.documentElement.clientWidth;
          for (let e = c.parentElement; e && e != document.body; e = e.parentElement) {
            if (getComputedStyle(e).overflowX == 'visible') continue;
            const box = e.getBoundingClientRect();
            left = Math.max(left, box.left);
            right = Math.min(right, box.right);
          }
          const r = c.getBoundingClientRect();
          if (r.left < left - 0.5 || r.right > right + 0.5) out.push(c.textContent + ' at ' + r.left + '..' + r.right);
        }
        return out;""")
    check(cells == [], where + ": cells of the table off the screen: %r" % cells[:6])
    boxes = js("""
        return [...document.querySelectorAll('body *')].filter(e => {
          const x = getComputedStyle(e).overflowX;
          return (x == 'auto' || x == 'scroll') && e.scrollWidth > e.clientWidth;
        }).map(e => e.tagName + '.' + e.className + ' ' + e.scrollWidth + ' in ' + e.clientWidth);""")
    check(boxes == [], where + ": a box scrolls sideways: %r" % boxes)
    scroll = js("return document.documentElement.scrollWidth")
    inner = js("return window.innerWidth")
    check(scroll <= inner and inner <= width, where + ": the page is %d wide in a window of %d (of %d asked for)" % (scroll, inner, width))
    # The chart must fit its column, and its labels must stay inside it.
    over = js("""
        const out = [];
        for (const svg of document.querySelectorAll('svg.chart')) {
          const box = svg.getBoundingClientRect();
          for (const t of svg.querySelectorAll('text')) {
            const r = t.getBoundingClientRect();
            if (r.left < box.left - 1 || r.right > box.right + 1) out.push(t.textContent);
          }
        }
        return out;""")
    check(over == [], where + ": chart labels run outside the chart: %r" % over)

    full = js("return Math.ceil(document.documentElement.scrollHeight)")
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": max(height, full), "deviceScaleFactor": 1,
                            "mobile": width < 600})
    shot = "%s-%dx%d.png" % (args.screenshots, width, height)
    driver.save_screenshot(shot)
    print("screenshot " + shot, flush=True)
    no_alert(driver, where)


def read_scores(path):
    """The score file's records: name, score, days, hands of today."""
    with open(path, "rb") as f:
        data = f.read()
    records = []
    for at in range(0, len(data) - RECORD + 1, RECORD):
        r = data[at:at + RECORD]
        score, = struct.unpack_from("<q", r, 30)
        days, _left, today = struct.unpack_from("<hhh", r, 38)
        records.append({"name": cp437(r[:30]).strip(" "), "score": score, "days": days, "today": today})
    return records


def check_board_data(data, args):
    records = read_scores(args.scores)
    ranked = sorted(records, key=lambda r: -r["score"])  # stable: equal scores keep file order
    check(data["kind"] == "board", "data: kind " + repr(data["kind"]))
    check(len(data["players"]) == len(ranked), "data: %d players, the score file has %d"
          % (len(data["players"]), len(ranked)))
    for rank, (p, r) in enumerate(zip(data["players"], ranked), start=1):
        hands = max(0, min(r["days"], 31) - 1) * args.hands_per_day + max(0, r["today"])
        want = {"rank": rank, "name": r["name"], "score_units": r["score"], "score_text": score_text(r["score"]),
                "days": r["days"], "hands": hands}
        check(p == want, "data: player %d is %r, the score file says %r" % (rank, p, want))


def unpercent(field):
    return urllib.parse.unquote_to_bytes(field).decode("cp437")


def read_table(path):
    """The league table's lines by kind: boards (address to name), players, history, and the
    league's name and month."""
    with open(path, "rb") as f:
        lines = f.read().decode("ascii").split("\n")
    table = {"boards": {}, "players": [], "history": []}
    for line in lines:
        parts = line.split(" ")
        if parts[0] == "board":
            table["boards"][parts[1]] = unpercent(parts[2])
        elif parts[0] == "player":
            table["players"].append(parts)
        elif parts[0] == "history":
            table["history"].append(parts)
        elif parts[0] in ("league", "month"):
            table[parts[0]] = parts[1]
    return table


def check_league_data(data, args):
    table = read_table(args.table)
    boards, rows, history = table["boards"], table["players"], table["history"]
    check(data["league"] == table.get("league"), "data: league " + repr(data["league"]))
    check(data["month"] == table.get("month"), "data: month " + repr(data["month"]))
    check(data["kind"] == "league", "data: kind " + repr(data["kind"]))
    check(len(data["players"]) == len(rows), "data: %d players, the table has %d" % (len(data["players"]), len(rows)))
    for rank, (p, row) in enumerate(zip(data["players"], rows), start=1):
        _, board, score, days, hands, name = row
        want = {"rank": rank, "name": unpercent(name), "score_units": int(score), "score_text": score_text(int(score)),
                "days": int(days), "hands": int(hands), "board": {"address": board, "name": boards.get(board, board)}}
        check(p == want, "data: player %d is %r, the table says %r" % (rank, p, want))
    check(len(history) == args.history and len(data["history"]) == args.history,
          "data: %d champions in the history, %d in the table" % (len(data["history"]), len(history)))
    for c, line in zip(data["history"], history):
        _, month, board, score, name = line
        want = {"name": unpercent(name), "score_units": int(score), "score_text": score_text(int(score)),
                "month": month, "board": {"address": board, "name": boards.get(board, board)}}
        check(c == want, "data: champion %r, the table says %r" % (c, want))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kind", choices=["board", "league"], required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--bulletin", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--scores")
    parser.add_argument("--table")
    parser.add_argument("--hands-per-day", type=int, default=10)
    parser.add_argument("--history", type=int, default=0)
    parser.add_argument("--hostile", required=True)
    parser.add_argument("--screenshots", required=True)
    args = parser.parse_args()

    expected = bulletin_rows(args.bulletin, BOARD_COLUMNS if args.kind == "board" else LEAGUE_COLUMNS)
    if args.kind == "league":
        # The page names each board in full, where the bulletin cuts the name at 16.
        table = read_table(args.table)
        for row, player in zip(expected, table["players"]):
            row[2] = table["boards"].get(player[1], player[1])
    with open(args.data, "rb") as f:
        raw = f.read()
    try:
        data = json.loads(raw.decode("utf-8"))
    except ValueError as e:
        fail("data: not JSON in UTF-8: %s" % e)
        return 1
    check(data.get("format") == "kestovan-scores 1", "data: format " + repr(data.get("format")))
    players = len(data["players"])
    if args.kind == "board":
        check_board_data(data, args)
    else:
        check_league_data(data, args)

    os.makedirs(os.path.dirname(args.screenshots) or ".", exist_ok=True)
    profile = tempfile.mkdtemp(prefix="kv-chromium-")
    driver = new_driver(profile)
    try:
        for size in SIZES:
            check_page(driver, args, expected, players, size)
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
