# The shots of a `tamor-navi app --screenshot DIR --dump` run, for the app
# screen tests' checks: each step's view tree (DIR/STEP.json), its picture
# (DIR/STEP.png) and the page stack the run printed for it.
#
#   shots = Shots(folder, out)            # out: the run's stdout, or None
#   shots.tops["03-results"]              # the pages, top last
#   for v in shots.views("03-results"):   # the views shown, as View
#       ...
#   shots.check(ok, "03: what is wrong")  # prints FAIL, counts in .bad
#   sys.exit(shots.bad)
#
# The pages are laid out 320x480 points whatever the display: "on screen"
# and the pixel look-ups are in those points.
import json
import os
import sys
from collections import namedtuple

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from png_rows import read_png  # noqa: E402

PAGE_W, PAGE_H = 320, 480

# A view shown: its class, text, image and alert message ("" when it has
# none), its box on screen (x, y, w, h), the classes of the views above it
# (outermost first) and the view itself as the tree holds it.
View = namedtuple("View", "cls text image message box chain raw")


def subtree(v):
    """The view and every view under it, shown or not."""
    yield v
    for s in v.get("subviews", []):
        yield from subtree(s)


def with_ancestors(v, chain=()):
    """(view, the views above it, outermost first) for the view and every
    view under it."""
    yield v, list(chain)
    for s in v.get("subviews", []):
        yield from with_ancestors(s, (*chain, v))


def with_hidden(v, hidden=False):
    """(view, hidden) for the view and every view under it, hidden when it
    or a view above it is."""
    hidden = hidden or bool(v.get("hidden"))
    yield v, hidden
    for s in v.get("subviews", []):
        yield from with_hidden(s, hidden)


def on_screen(box):
    x, y, w, h = box
    return w > 0 and h > 0 and x < PAGE_W and y < PAGE_H and x + w > 0 and y + h > 0


def read_tops(out):
    """The page stack of each step from the run's --dump lines."""
    tops = {}
    for line in open(out, encoding="utf-8"):
        if line.startswith("{\"step\""):
            j = json.loads(line)
            tops[j["step"]] = j["pages"]
    return tops


class Shots:
    def __init__(self, folder, out=None):
        self.folder = folder
        self.tops = read_tops(out) if out else {}
        self.bad = 0
        self._png = {}

    def check(self, ok, what):
        if not ok:
            print("FAIL " + what)
            self.bad = 1

    def check_tops(self, want):
        """Each step's page on top is the one wanted ({step: class});
        returns whether all were."""
        ok = True
        for step, top in want.items():
            if step not in self.tops:
                self.check(False, f"{step}: no shot")
                ok = False
                continue
            if self.tops[step][-1] != top:
                self.check(False, f"{step}: {self.tops[step][-1]} on top, not {top}")
                ok = False
        return ok

    def tree(self, step):
        return json.load(open(f"{self.folder}/{step}.json", encoding="utf-8"))

    def tree_text(self, step):
        """The step's whole tree as one text, for a word anywhere in it."""
        return json.dumps(self.tree(step), ensure_ascii=False)

    def views(self, step, onscreen=True):
        """Every view shown (neither it nor a view above it hidden or
        transparent), in tree order; with onscreen, only those with a part
        on the screen."""
        found = []

        def walk(v, chain):
            if v["hidden"] or v["alpha"] <= 0.01:
                return
            box = tuple(v["screen"])
            if not onscreen or on_screen(box):
                found.append(View(v["class"], v.get("text", "") or "", v.get("image", "") or "",
                                  v.get("message", "") or "", box, chain, v))
            for s in v["subviews"]:
                walk(s, chain + [v["class"]])

        for w in self.tree(step)["windows"]:
            walk(w["view"], [])
        return found

    def texts(self, step, onscreen=True):
        return [v.text for v in self.views(step, onscreen) if v.text]

    def images(self, step, onscreen=True):
        return [v.image for v in self.views(step, onscreen) if v.image]

    def classes(self, step, onscreen=True):
        return {v.cls for v in self.views(step, onscreen)}

    def png(self, step):
        if step not in self._png:
            self._png[step] = read_png(f"{self.folder}/{step}.png")
        return self._png[step]

    def pixel(self, step, x, y):
        """The (r, g, b) at the point x, y of the step's picture."""
        w, h, ch, rows = self.png(step)
        k = w // PAGE_W
        return tuple(rows[int(y * k)][int(x * k) * ch:int(x * k) * ch + 3])

    def pixels(self, step, box):
        """The (r, g, b) of every pixel of the screen box in the picture."""
        w, h, ch, rows = self.png(step)
        k = w // PAGE_W
        x0, y0, bw, bh = box
        for y in range(max(0, int(y0 * k)), min(h, int((y0 + bh) * k))):
            row = rows[y]
            for x in range(max(0, int(x0 * k)), min(w, int((x0 + bw) * k))):
                yield tuple(row[x * ch:x * ch + 3])

    def count(self, step, box, test):
        return sum(1 for p in self.pixels(step, box) if test(p))
