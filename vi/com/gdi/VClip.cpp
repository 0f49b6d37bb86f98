// Scanbeam polygon clipper producing triangle strips.
//
// The sweep walks the distinct vertex heights (scanbeams) upwards. At each
// beam bottom the active edges are bundled (coincident edges cancel or join),
// classified by the inside/outside status of the four quadrants around their
// vertex, and the class decides how the strips grow; inside a beam the
// crossings between edges are classified the same way. A strip belongs to
// the pair of edges bounding its region: both edges point at it.
//
// Set-up work (local minima, scanbeam heights, crossings of a beam) is
// sorted rather than inserted into lists, strips and vertex lists keep tail
// pointers, and nothing recurses, so large rings cost no more than the sweep
// itself and cannot exhaust the stack.
#include "vi/com/gdi/VClip.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <new>
#include <vector>

namespace _tamor_vi {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;

enum { ABOVE = 0, BELOW = 1 };
enum { CLIP = 0, SUBJ = 1 };
enum { SIDE_LEFT = 0, SIDE_RIGHT = 1 };
enum { UNBUNDLED = 0, BUNDLE_HEAD = 1, BUNDLE_TAIL = 2 };
enum { H_NONE = 0, H_BOTTOM = 1, H_TOP = 2 };

// Horizontal-edge state machine, indexed by the state and by
// 2 * (exists - 1) + parity.
constexpr int kNextHState[3][6] = {
    {H_BOTTOM, H_TOP, H_TOP, H_BOTTOM, H_NONE, H_NONE},
    {H_NONE, H_NONE, H_NONE, H_NONE, H_TOP, H_TOP},
    {H_NONE, H_NONE, H_NONE, H_NONE, H_BOTTOM, H_BOTTOM},
};

struct VertexNode {
    double x;
    double y;
    VertexNode* next;
};

struct Strip {
    int active;  // vertices added so far
    VertexNode* head[2];
    VertexNode* tail[2];  // [SIDE_LEFT], [SIDE_RIGHT]
    Strip* next;
};

struct Point {
    float x;
    float y;
};

struct Edge {
    Point vertex;  // the edge's lower contour vertex
    Point bot;
    Point top;
    double xb;  // x at the bottom of the current beam
    double xt;  // x at the top of the current beam
    double dx;  // inverse slope
    int type;   // CLIP or SUBJ
    int bundle[2][2];
    int bside[2];
    int bstate[2];
    Strip* outp[2];
    Edge* prev;
    Edge* next;
    Edge* pred;
    Edge* succ;
    Edge* nextBound;
};

struct Bound {
    double y;
    double xb;
    double dx;
    Edge* first;
};

struct Crossing {
    Edge* e0;
    Edge* e1;
    double x;
    double y;  // relative to the beam bottom
};

struct SortedEdge {
    Edge* edge;
    double xb;
    double xt;
    double dx;
};

class Sweep {
public:
    explicit Sweep(int op) : op_(op) {}

    // Strip and vertex storage lives until the sweep object goes away.
    Strip* NewStrip(Edge* e, double x, double y) {
        strips_.push_back(Strip{1, {nullptr, nullptr}, {nullptr, nullptr}, nullptr});
        Strip* s = &strips_.back();
        VertexNode* v = NewVertex(x, y);
        s->head[SIDE_LEFT] = s->tail[SIDE_LEFT] = v;
        if (stripTail_)
            stripTail_->next = s;
        else
            stripHead_ = s;
        stripTail_ = s;
        if (e) e->outp[ABOVE] = s;
        return s;
    }

    // A strip the classification expects but which is missing (degenerate
    // input) is skipped rather than dereferenced.
    void Add(Strip* s, int side, double x, double y) {
        if (!s) return;
        VertexNode* v = NewVertex(x, y);
        if (s->tail[side])
            s->tail[side]->next = v;
        else
            s->head[side] = v;
        s->tail[side] = v;
        ++s->active;
    }

    void AddLeft(Strip* s, double x, double y) { Add(s, SIDE_LEFT, x, y); }
    void AddRight(Strip* s, double x, double y) { Add(s, SIDE_RIGHT, x, y); }

    int op() const { return op_; }
    Strip* firstStrip() const { return stripHead_; }

private:
    VertexNode* NewVertex(double x, double y) {
        vertices_.push_back(VertexNode{x, y, nullptr});
        return &vertices_.back();
    }

    int op_;
    std::deque<Strip> strips_;
    std::deque<VertexNode> vertices_;
    Strip* stripHead_ = nullptr;
    Strip* stripTail_ = nullptr;
};

struct BBox {
    double xmin, ymin, xmax, ymax;
};

BBox ContourBox(const _VClipContour_t& c) {
    BBox b{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int i = 0; i < c.vertexCount; ++i) {
        b.xmin = std::min(b.xmin, static_cast<double>(c.vertices[i].x));
        b.xmax = std::max(b.xmax, static_cast<double>(c.vertices[i].x));
        b.ymin = std::min(b.ymin, static_cast<double>(c.vertices[i].y));
        b.ymax = std::max(b.ymax, static_cast<double>(c.vertices[i].y));
    }
    return b;
}

bool Overlap(const BBox& a, const BBox& b) {
    return !(a.xmax < b.xmin || a.xmin > b.xmax) && !(a.ymax < b.ymin || a.ymin > b.ymax);
}

int ContourCount(const _VClipPolygon_t* p) { return (p && p->contours && p->contourCount > 0) ? p->contourCount : 0; }

int VertexCount(const _VClipContour_t& c) { return c.vertexCount > 0 ? c.vertexCount : 0; }

// Contours with vertices missing or not finite would break the ordering the
// sweep relies on; such polygons are refused as a whole.
bool PolygonUsable(const _VClipPolygon_t* p) {
    for (int c = 0; c < ContourCount(p); ++c) {
        const _VClipContour_t& ct = p->contours[c];
        if (VertexCount(ct) == 0) continue;
        if (!ct.vertices) return false;
        for (int i = 0; i < ct.vertexCount; ++i)
            if (!std::isfinite(ct.vertices[i].x) || !std::isfinite(ct.vertices[i].y)) return false;
    }
    return true;
}

// Marks the contours whose boxes meet nothing of the other polygon: clip
// contours for difference and intersection, subject contours as well for
// intersection.
void BoxTest(const _VClipPolygon_t* subj, const _VClipPolygon_t* clip, int op, std::vector<char>& subjIgnored,
             std::vector<char>& clipIgnored) {
    const int ns = ContourCount(subj);
    const int nc = ContourCount(clip);
    std::vector<BBox> sb(ns), cb(nc);
    for (int s = 0; s < ns; ++s) sb[s] = ContourBox(subj->contours[s]);
    for (int c = 0; c < nc; ++c) cb[c] = ContourBox(clip->contours[c]);
    for (int c = 0; c < nc; ++c) {
        bool any = false;
        for (int s = 0; s < ns && !any; ++s) any = Overlap(sb[s], cb[c]);
        if (!any) clipIgnored[c] = 1;
    }
    if (op == VCLIP_INT) {
        for (int s = 0; s < ns; ++s) {
            bool any = false;
            for (int c = 0; c < nc && !any; ++c) any = Overlap(sb[s], cb[c]);
            if (!any) subjIgnored[s] = 1;
        }
    }
}

// Edges of every kept contour, their bounds and the beam heights.
void BuildBounds(const _VClipPolygon_t* p, const std::vector<char>& ignored, int type, int op,
                 std::vector<Edge>& edges, std::vector<Bound>& bounds, std::vector<double>& heights) {
    std::vector<Point> kept;
    for (int c = 0; c < ContourCount(p); ++c) {
        if (ignored[c]) continue;
        const _VClipContour_t& ct = p->contours[c];
        const int n = VertexCount(ct);
        kept.clear();
        for (int i = 0; i < n; ++i) {
            const float y = ct.vertices[i].y;
            // A vertex in the middle of a horizontal run adds nothing.
            if (ct.vertices[(i + n - 1) % n].y != y || ct.vertices[(i + 1) % n].y != y) {
                kept.push_back(Point{ct.vertices[i].x, y});
                heights.push_back(y);
            }
        }
        const int nv = static_cast<int>(kept.size());
        auto next = [nv](int i) { return (i + 1) % nv; };
        auto prev = [nv](int i) { return (i + nv - 1) % nv; };
        auto makeBound = [&](int min, bool forward) {
            int numEdges = 1;
            if (forward) {
                for (int m = next(min); kept[next(m)].y > kept[m].y; m = next(m)) ++numEdges;
            } else {
                for (int m = prev(min); kept[prev(m)].y > kept[m].y; m = prev(m)) ++numEdges;
            }
            Edge* first = edges.data() + edges.size();
            int v = min;
            for (int i = 0; i < numEdges; ++i) {
                Edge e{};
                e.vertex = kept[v];
                e.bot = kept[v];
                e.xb = kept[v].x;
                v = forward ? next(v) : prev(v);
                e.top = kept[v];
                e.dx = (static_cast<double>(e.top.x) - e.bot.x) / (static_cast<double>(e.top.y) - e.bot.y);
                e.type = type;
                e.bside[CLIP] = (op == VCLIP_DIFF) ? SIDE_RIGHT : SIDE_LEFT;
                e.bside[SUBJ] = SIDE_LEFT;
                edges.push_back(e);
            }
            for (int i = 0; i < numEdges; ++i) {
                first[i].pred = i > 0 ? &first[i - 1] : nullptr;
                first[i].succ = i + 1 < numEdges ? &first[i + 1] : nullptr;
            }
            bounds.push_back(Bound{kept[min].y, first->xb, first->dx, first});
        };
        for (int m = 0; m < nv; ++m)
            if (kept[prev(m)].y >= kept[m].y && kept[next(m)].y > kept[m].y) makeBound(m, true);
        for (int m = 0; m < nv; ++m)
            if (kept[prev(m)].y > kept[m].y && kept[next(m)].y >= kept[m].y) makeBound(m, false);
    }
}

int CountKept(const _VClipPolygon_t* p, const std::vector<char>& ignored) {
    int total = 0;
    for (int c = 0; c < ContourCount(p); ++c)
        if (!ignored[c]) total += VertexCount(p->contours[c]);
    return total;
}

// Active edge table insertion: by xb, then dx; after equal edges.
void InsertActive(Edge*& aet, Edge* e) {
    Edge* prev = nullptr;
    Edge* cur = aet;
    while (cur && (e->xb > cur->xb || (e->xb == cur->xb && e->dx >= cur->dx))) {
        prev = cur;
        cur = cur->next;
    }
    e->prev = prev;
    e->next = cur;
    if (prev)
        prev->next = e;
    else
        aet = e;
    if (cur) cur->prev = e;
}

// Crossings of the active edges inside the beam of height dy, in ascending
// height (equal heights in the order found).
void FindCrossings(Edge* aet, double dy, std::vector<SortedEdge>& st, std::vector<Crossing>& out) {
    st.clear();
    out.clear();
    for (Edge* e = aet; e; e = e->next) {
        if (!(e->bstate[ABOVE] == BUNDLE_HEAD || e->bundle[ABOVE][CLIP] || e->bundle[ABOVE][SUBJ])) continue;
        // Walk left past the listed edges this one crosses; st is ordered
        // by xt from left to right.
        int pos = static_cast<int>(st.size());
        while (pos > 0) {
            const SortedEdge& s = st[pos - 1];
            const double den = (s.xt - s.xb) - (e->xt - e->xb);
            if (e->xt >= s.xt || e->dx == s.dx || std::fabs(den) <= kEpsilon) break;
            const double r = (e->xb - s.xb) / den;
            out.push_back(Crossing{s.edge, e, s.xb + r * (s.xt - s.xb), r * dy});
            --pos;
        }
        st.insert(st.begin() + pos, SortedEdge{e, e->xb, e->xt, e->dx});
    }
    std::stable_sort(out.begin(), out.end(), [](const Crossing& a, const Crossing& b) { return a.y < b.y; });
}

// Moves e0 and the bundle tails in front of it to just after e1.
void SwapInActive(Edge*& aet, Edge* e0, Edge* e1) {
    Edge* first = e0;
    if (e0->bstate[ABOVE] == BUNDLE_HEAD) {
        while (first->prev && !(first->prev->bundle[ABOVE][CLIP] || first->prev->bundle[ABOVE][SUBJ] ||
                                first->prev->bstate[ABOVE] == BUNDLE_HEAD))
            first = first->prev;
    }
    // Unlink [first .. e0].
    Edge* before = first->prev;
    Edge* after = e0->next;
    if (before)
        before->next = after;
    else
        aet = after;
    if (after) after->prev = before;
    // Relink after e1.
    Edge* e1next = e1->next;
    e1->next = first;
    first->prev = e1;
    e0->next = e1next;
    if (e1next) e1next->prev = e0;
}

Edge* PrevWithStrip(Edge* e) {
    for (Edge* d = e->prev; d; d = d->prev)
        if (d->outp[ABOVE]) return d;
    return nullptr;
}

Edge* NextWithStrip(Edge* e) {
    for (Edge* d = e->next; d; d = d->next)
        if (d->outp[ABOVE]) return d;
    return nullptr;
}

double XAt(const Edge* e, double y) { return e->bot.x + e->dx * (y - e->bot.y); }

// Vertex classes at a beam bottom (tr + 2 tl + 4 br + 8 bl).
void VertexAction(Sweep& sw, int cls, Edge* e, double xb, double yb, Edge*& cf, int& cft) {
    switch (cls) {
        case 1:  // external maximum
            if (!cf || xb != cf->xb) sw.AddRight(e->outp[BELOW], xb, yb);
            e->outp[ABOVE] = nullptr;
            cf = nullptr;
            break;
        case 2:  // external left intermediate
            sw.AddLeft(e->outp[BELOW], xb, yb);
            e->outp[ABOVE] = nullptr;
            cf = e;
            break;
        case 4:  // external right intermediate
            e->outp[ABOVE] = cf ? cf->outp[ABOVE] : nullptr;
            if (!cf || xb != cf->xb) sw.AddRight(e->outp[ABOVE], xb, yb);
            cf = nullptr;
            break;
        case 5:  // right edge
            e->outp[ABOVE] = cf ? cf->outp[ABOVE] : nullptr;
            if (cft == 10) {
                if (cf && cf->bot.y == yb) {
                    sw.AddRight(e->outp[BELOW], xb, yb);
                } else if (e->bot.y == yb) {
                    if (cf) sw.AddLeft(cf->outp[BELOW], cf->xb, yb);
                    sw.AddRight(e->outp[BELOW], xb, yb);
                }
            } else {
                sw.AddRight(e->outp[BELOW], xb, yb);
                sw.AddRight(e->outp[ABOVE], xb, yb);
            }
            cf = nullptr;
            break;
        case 6:  // internal maximum and minimum
            sw.AddLeft(e->outp[BELOW], xb, yb);
            e->outp[ABOVE] = cf ? cf->outp[ABOVE] : nullptr;
            if (cf && xb != cf->xb) sw.AddRight(cf->outp[ABOVE], xb, yb);
            cf = e;
            break;
        case 7:  // internal minimum
            if (cft == 10 && cf) {
                if (cf->bot.y != yb) sw.AddLeft(cf->outp[BELOW], cf->xb, yb);
                sw.NewStrip(cf, cf->xb, yb);
            }
            e->outp[ABOVE] = cf ? cf->outp[ABOVE] : nullptr;
            sw.AddRight(e->outp[ABOVE], xb, yb);
            break;
        case 8:  // external minimum
            sw.NewStrip(e, xb, yb);
            cf = e;
            break;
        case 9:  // external maximum and minimum
            sw.AddRight(e->outp[BELOW], xb, yb);
            e->outp[ABOVE] = nullptr;
            sw.NewStrip(e, xb, yb);
            cf = e;
            break;
        case 10:  // left edge
            if (e->bot.y == yb) sw.AddLeft(e->outp[BELOW], xb, yb);
            e->outp[ABOVE] = e->outp[BELOW];
            cf = e;
            cft = 10;
            break;
        case 11:  // internal left intermediate
            sw.NewStrip(e, xb, yb);
            cf = e;
            cft = 11;
            break;
        case 13:  // internal right intermediate
            if (cft == 10 && cf) {
                if (cf->bot.y != yb) sw.AddLeft(cf->outp[BELOW], cf->xb, yb);
                sw.NewStrip(cf, cf->xb, yb);
            }
            sw.AddRight(e->outp[BELOW], xb, yb);
            e->outp[ABOVE] = nullptr;
            break;
        case 14:  // internal maximum
            sw.AddLeft(e->outp[BELOW], xb, yb);
            e->outp[ABOVE] = nullptr;
            cft = 14;
            break;
        default:  // 0, 3, 12, 15
            break;
    }
}

// The part of the crossing actions shared by classes 6 and 7: the strips of
// the regions either side are cut at the crossing height and new ones start.
void CrossingInternalMinimum(Sweep& sw, Edge* e0, Edge* e1, double ix, double iy) {
    Edge* prev = PrevWithStrip(e0);
    Edge* next = NextWithStrip(e1);
    if (prev) {
        const double px = XAt(prev, iy);
        sw.AddLeft(prev->outp[ABOVE], px, iy);
        sw.NewStrip(prev, px, iy);
    }
    const double nx = next ? XAt(next, iy) : 0.0;
    if (next) sw.AddRight(next->outp[ABOVE], nx, iy);
    e1->outp[ABOVE] = prev ? prev->outp[ABOVE] : nullptr;
    sw.AddRight(e1->outp[ABOVE], ix, iy);
    sw.NewStrip(e0, ix, iy);
    if (next) {
        next->outp[ABOVE] = e0->outp[ABOVE];
        sw.AddRight(next->outp[ABOVE], nx, iy);
    }
}

void CrossingAction(Sweep& sw, int cls, Edge* e0, Edge* e1, double ix, double iy) {
    Strip* p = e0->outp[ABOVE];
    Strip* q = e1->outp[ABOVE];
    switch (cls) {
        case 1:
            if (p && q) {
                sw.AddLeft(p, ix, iy);
                e0->outp[ABOVE] = nullptr;
                e1->outp[ABOVE] = nullptr;
            }
            break;
        case 2:
            if (q) {
                sw.AddLeft(q, ix, iy);
                if (Edge* next = NextWithStrip(e1)) sw.AddRight(next->outp[ABOVE], XAt(next, iy), iy);
                e0->outp[ABOVE] = q;
                e1->outp[ABOVE] = nullptr;
            }
            break;
        case 4:
            if (p) {
                if (Edge* prev = PrevWithStrip(e0)) sw.AddLeft(prev->outp[ABOVE], XAt(prev, iy), iy);
                sw.AddRight(p, ix, iy);
                e1->outp[ABOVE] = p;
                e0->outp[ABOVE] = nullptr;
            }
            break;
        case 6:
            if (p && q) {
                sw.AddRight(p, ix, iy);
                sw.AddLeft(q, ix, iy);
                CrossingInternalMinimum(sw, e0, e1, ix, iy);
            }
            break;
        case 7:
            CrossingInternalMinimum(sw, e0, e1, ix, iy);
            break;
        case 8:
            sw.NewStrip(e1, ix, iy);
            e0->outp[ABOVE] = e1->outp[ABOVE];
            break;
        case 9:
            if (p && q) {
                sw.AddLeft(p, ix, iy);
                sw.NewStrip(e1, ix, iy);
                e0->outp[ABOVE] = e1->outp[ABOVE];
            }
            break;
        case 11:
            if (p) {
                sw.AddLeft(p, ix, iy);
                if (Edge* next = NextWithStrip(e1)) sw.AddRight(next->outp[ABOVE], XAt(next, iy), iy);
                e1->outp[ABOVE] = p;
                e0->outp[ABOVE] = nullptr;
            }
            break;
        case 13:
            if (q) {
                sw.AddRight(q, ix, iy);
                if (Edge* prev = PrevWithStrip(e0)) sw.AddLeft(prev->outp[ABOVE], XAt(prev, iy), iy);
                e0->outp[ABOVE] = q;
                e1->outp[ABOVE] = nullptr;
            }
            break;
        case 14:
            if (p && q) {
                sw.AddRight(p, ix, iy);
                sw.AddLeft(q, ix, iy);
                e0->outp[ABOVE] = nullptr;
                e1->outp[ABOVE] = nullptr;
                Edge* prev = PrevWithStrip(e0);
                Edge* next = NextWithStrip(e1);
                if (prev) {
                    const double px = XAt(prev, iy);
                    sw.AddLeft(prev->outp[ABOVE], px, iy);
                    sw.NewStrip(prev, px, iy);
                }
                if (next) {
                    const double nx = XAt(next, iy);
                    sw.AddRight(next->outp[ABOVE], nx, iy);
                    next->outp[ABOVE] = prev ? prev->outp[ABOVE] : nullptr;
                    sw.AddRight(next->outp[ABOVE], nx, iy);
                }
            }
            break;
        default:  // 0, 3, 5, 10, 12, 15
            break;
    }
}

// Quadrant flags of an edge at a beam bottom, from the parities left of it.
int VertexClass(int op, const Edge* e, const int parity[2], const int horiz[2], const int exists[2],
                int& contributing) {
    const int pc = parity[CLIP], ps = parity[SUBJ];
    const int hc = horiz[CLIP] != H_NONE, hs = horiz[SUBJ] != H_NONE;
    const int ac = e->bundle[ABOVE][CLIP], as = e->bundle[ABOVE][SUBJ];
    const int bc = e->bundle[BELOW][CLIP], bs = e->bundle[BELOW][SUBJ];
    const bool ec = exists[CLIP] != 0, es = exists[SUBJ] != 0;
    int tr = 0, tl = 0, br = 0, bl = 0;
    switch (op) {
        case VCLIP_DIFF:
        case VCLIP_INT:
            contributing = (ec && (ps || hs)) || (es && (pc || hc)) || (ec && es && pc == ps);
            br = pc && ps;
            bl = (pc ^ ac) && (ps ^ as);
            tr = (pc ^ hc) && (ps ^ hs);
            tl = (pc ^ hc ^ bc) && (ps ^ hs ^ bs);
            break;
        case VCLIP_XOR:
            contributing = ec || es;
            br = pc ^ ps;
            bl = pc ^ ac ^ ps ^ as;
            tr = pc ^ hc ^ ps ^ hs;
            tl = pc ^ hc ^ bc ^ ps ^ hs ^ bs;
            break;
        default:  // VCLIP_UNION
            contributing = (ec && (!ps || hs)) || (es && (!pc || hc)) || (ec && es && pc == ps);
            br = pc || ps;
            bl = (pc ^ ac) || (ps ^ as);
            tr = (pc ^ hc) || (ps ^ hs);
            tl = (pc ^ hc ^ bc) || (ps ^ hs ^ bs);
            break;
    }
    return tr + (tl << 1) + (br << 2) + (bl << 3);
}

int CrossingClass(int op, const Edge* e0, const Edge* e1) {
    int in[2];
    for (int p = 0; p < 2; ++p) {
        const int a0 = e0->bundle[ABOVE][p], a1 = e1->bundle[ABOVE][p];
        in[p] = (a0 && !e0->bside[p]) || (a1 && e1->bside[p]) || (!a0 && !a1 && e0->bside[p] && e1->bside[p]);
    }
    const int a0c = e0->bundle[ABOVE][CLIP], a0s = e0->bundle[ABOVE][SUBJ];
    const int a1c = e1->bundle[ABOVE][CLIP], a1s = e1->bundle[ABOVE][SUBJ];
    int tr = 0, tl = 0, br = 0, bl = 0;
    switch (op) {
        case VCLIP_DIFF:
        case VCLIP_INT:
            tr = in[CLIP] && in[SUBJ];
            tl = (in[CLIP] ^ a1c) && (in[SUBJ] ^ a1s);
            br = (in[CLIP] ^ a0c) && (in[SUBJ] ^ a0s);
            bl = (in[CLIP] ^ a1c ^ a0c) && (in[SUBJ] ^ a1s ^ a0s);
            break;
        case VCLIP_XOR:
            tr = in[CLIP] ^ in[SUBJ];
            tl = tr ^ a1c ^ a1s;
            br = tr ^ a0c ^ a0s;
            bl = br ^ a1c ^ a1s;
            break;
        default:  // VCLIP_UNION
            tr = in[CLIP] || in[SUBJ];
            tl = (in[CLIP] ^ a1c) || (in[SUBJ] ^ a1s);
            br = (in[CLIP] ^ a0c) || (in[SUBJ] ^ a0s);
            bl = (in[CLIP] ^ a1c ^ a0c) || (in[SUBJ] ^ a1s ^ a0s);
            break;
    }
    return tr + (tl << 1) + (br << 2) + (bl << 3);
}

void RunSweep(Sweep& sw, std::vector<Bound>& bounds, const std::vector<double>& heights) {
    const int op = sw.op();
    // Local minima table: bounds grouped by bottom height, each group
    // ordered by x, then slope, keeping the order of creation on ties.
    std::stable_sort(bounds.begin(), bounds.end(), [](const Bound& a, const Bound& b) {
        if (a.y != b.y) return a.y < b.y;
        if (a.xb != b.xb) return a.xb < b.xb;
        return a.dx < b.dx;
    });
    size_t nextBound = 0;

    Edge* aet = nullptr;
    Edge* cf = nullptr;
    int cft = 0;
    std::vector<SortedEdge> st;
    std::vector<Crossing> crossings;

    const size_t beams = heights.size();
    for (size_t sb = 0; sb < beams; ++sb) {
        const double yb = heights[sb];
        const bool hasTop = sb + 1 < beams;
        const double yt = hasTop ? heights[sb + 1] : yb;
        const double dy = yt - yb;

        // Bounds starting here join the active table.
        while (nextBound < bounds.size() && bounds[nextBound].y == yb) InsertActive(aet, bounds[nextBound++].first);

        // Bundles of coincident edges above the beam bottom.
        Edge* e0 = aet;
        for (Edge* e = aet; e; e = e->next) {
            e->bundle[ABOVE][e->type] = (e->top.y != yb);
            e->bundle[ABOVE][!e->type] = 0;
            e->bstate[ABOVE] = UNBUNDLED;
            if (e == aet || !e->bundle[ABOVE][e->type]) continue;
            if (std::fabs(e0->xb - e->xb) <= kEpsilon && std::fabs(e0->dx - e->dx) <= kEpsilon &&
                e0->top.y != yb) {
                e->bundle[ABOVE][e->type] ^= e0->bundle[ABOVE][e->type];
                e->bundle[ABOVE][!e->type] = e0->bundle[ABOVE][!e->type];
                e->bstate[ABOVE] = BUNDLE_HEAD;
                e0->bundle[ABOVE][CLIP] = 0;
                e0->bundle[ABOVE][SUBJ] = 0;
                e0->bstate[ABOVE] = BUNDLE_TAIL;
            }
            e0 = e;
        }

        // Classify each edge at the beam bottom and grow the strips.
        int parity[2] = {op == VCLIP_DIFF ? 1 : 0, 0};
        int horiz[2] = {H_NONE, H_NONE};
        for (Edge* e = aet; e; e = e->next) {
            int exists[2];
            exists[CLIP] = e->bundle[ABOVE][CLIP] + (e->bundle[BELOW][CLIP] << 1);
            exists[SUBJ] = e->bundle[ABOVE][SUBJ] + (e->bundle[BELOW][SUBJ] << 1);
            if (!exists[CLIP] && !exists[SUBJ]) continue;
            e->bside[CLIP] = parity[CLIP];
            e->bside[SUBJ] = parity[SUBJ];
            int contributing = 0;
            const int cls = VertexClass(op, e, parity, horiz, exists, contributing);
            parity[CLIP] ^= e->bundle[ABOVE][CLIP];
            parity[SUBJ] ^= e->bundle[ABOVE][SUBJ];
            for (int p = 0; p < 2; ++p)
                if (exists[p]) horiz[p] = kNextHState[horiz[p]][((exists[p] - 1) << 1) + parity[p]];
            if (contributing) VertexAction(sw, cls, e, e->xb, yb, cf, cft);
        }

        // Edges ending here leave; the rest get their x at the beam top.
        for (Edge* e = aet; e; e = e->next) {
            if (e->top.y == yb) {
                Edge* prev = e->prev;
                Edge* next = e->next;
                if (prev)
                    prev->next = next;
                else
                    aet = next;
                if (next) next->prev = prev;
                // A bundle head leaving hands its strip to the tail beside it.
                if (e->bstate[BELOW] == BUNDLE_HEAD && prev && prev->bstate[BELOW] == BUNDLE_TAIL) {
                    prev->outp[BELOW] = e->outp[BELOW];
                    prev->bstate[BELOW] = UNBUNDLED;
                    if (prev->prev && prev->prev->bstate[BELOW] == BUNDLE_TAIL) prev->bstate[BELOW] = BUNDLE_HEAD;
                }
            } else if (hasTop) {
                e->xt = (e->top.y == yt) ? e->top.x : e->bot.x + e->dx * (yt - e->bot.y);
            }
        }

        if (!hasTop) continue;

        // Crossings inside the beam.
        FindCrossings(aet, dy, st, crossings);
        for (const Crossing& c : crossings) {
            Edge* a = c.e0;
            Edge* b = c.e1;
            if ((a->bundle[ABOVE][CLIP] || a->bundle[ABOVE][SUBJ]) && (b->bundle[ABOVE][CLIP] || b->bundle[ABOVE][SUBJ]))
                CrossingAction(sw, CrossingClass(op, a, b), a, b, c.x, c.y + yb);
            for (int p = 0; p < 2; ++p) {
                const int aAbove = a->bundle[ABOVE][p];
                const int bAbove = b->bundle[ABOVE][p];
                if (aAbove) b->bside[p] = !b->bside[p];
                if (bAbove) a->bside[p] = !a->bside[p];
            }
            SwapInActive(aet, a, b);
        }

        // Prepare the next beam.
        for (Edge* e = aet; e;) {
            Edge* next = e->next;
            Edge* succ = e->succ;
            if (e->top.y == yt && succ) {
                succ->outp[BELOW] = e->outp[ABOVE];
                succ->bstate[BELOW] = e->bstate[ABOVE];
                succ->bundle[BELOW][CLIP] = e->bundle[ABOVE][CLIP];
                succ->bundle[BELOW][SUBJ] = e->bundle[ABOVE][SUBJ];
                Edge* prev = e->prev;
                if (prev)
                    prev->next = succ;
                else
                    aet = succ;
                if (next) next->prev = succ;
                succ->prev = prev;
                succ->next = next;
            } else {
                e->outp[BELOW] = e->outp[ABOVE];
                e->bstate[BELOW] = e->bstate[ABOVE];
                e->bundle[BELOW][CLIP] = e->bundle[ABOVE][CLIP];
                e->bundle[BELOW][SUBJ] = e->bundle[ABOVE][SUBJ];
                e->xb = e->xt;
            }
            e->outp[ABOVE] = nullptr;
            e = next;
        }
    }
}

// Strips of at least three vertices, left and right lists interleaved.
int EmitStrips(const Sweep& sw, _VTriStripSet_t* out) {
    int count = 0;
    for (const Strip* s = sw.firstStrip(); s; s = s->next)
        if (s->active > 2) ++count;
    if (count == 0) return 1;
    out->strips = static_cast<_VClipContour_t*>(std::malloc(sizeof(_VClipContour_t) * count));
    if (!out->strips) return 0;
    for (const Strip* s = sw.firstStrip(); s; s = s->next) {
        if (s->active <= 2) continue;
        _VClipContour_t& dst = out->strips[out->stripCount];
        dst.vertices = static_cast<_VClipVertex_t*>(std::malloc(sizeof(_VClipVertex_t) * s->active));
        if (!dst.vertices) return 0;
        dst.vertexCount = s->active;
        ++out->stripCount;
        int v = 0;
        const VertexNode* lt = s->head[SIDE_LEFT];
        const VertexNode* rt = s->head[SIDE_RIGHT];
        while (lt || rt) {
            if (lt) {
                dst.vertices[v++] = _VClipVertex_t{static_cast<float>(lt->x), static_cast<float>(lt->y)};
                lt = lt->next;
            }
            if (rt) {
                dst.vertices[v++] = _VClipVertex_t{static_cast<float>(rt->x), static_cast<float>(rt->y)};
                rt = rt->next;
            }
        }
    }
    return 1;
}

}  // namespace

int VClipToTriStrips(int op, const _VClipPolygon_t* subject, const _VClipPolygon_t* clip, _VTriStripSet_t* strips) {
    if (!strips) return 0;
    strips->stripCount = 0;
    strips->strips = nullptr;
    if (op < VCLIP_DIFF || op > VCLIP_UNION) return 0;
    if (!PolygonUsable(subject) || !PolygonUsable(clip)) return 0;

    const int ns = ContourCount(subject);
    const int nc = ContourCount(clip);
    if (ns == 0 && (nc == 0 || op == VCLIP_DIFF || op == VCLIP_INT)) return 1;
    if (nc == 0 && op == VCLIP_INT) return 1;

    try {
        std::vector<char> subjIgnored(ns, 0), clipIgnored(nc, 0);
        if ((op == VCLIP_DIFF || op == VCLIP_INT) && ns > 0 && nc > 0)
            BoxTest(subject, clip, op, subjIgnored, clipIgnored);

        // Edge records are pointed at from bounds and the active table, so
        // the storage is sized once up front and never reallocated.
        std::vector<Edge> edges;
        edges.reserve(CountKept(subject, subjIgnored) + CountKept(clip, clipIgnored));
        std::vector<Bound> bounds;
        std::vector<double> heights;
        BuildBounds(subject, subjIgnored, SUBJ, op, edges, bounds, heights);
        BuildBounds(clip, clipIgnored, CLIP, op, edges, bounds, heights);
        if (bounds.empty()) return 1;
        std::sort(heights.begin(), heights.end());
        heights.erase(std::unique(heights.begin(), heights.end()), heights.end());

        Sweep sw(op);
        RunSweep(sw, bounds, heights);
        return EmitStrips(sw, strips);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int VPolygonToTriStrips(const _VClipPolygon_t* polygon, _VTriStripSet_t* strips) {
    const _VClipPolygon_t empty{0, nullptr, nullptr};
    return VClipToTriStrips(VCLIP_DIFF, polygon, &empty, strips);
}

void VFreeTriStrips(_VTriStripSet_t* strips) {
    if (!strips) return;
    if (strips->strips) {
        for (int i = 0; i < strips->stripCount; ++i) std::free(strips->strips[i].vertices);
        std::free(strips->strips);
    }
    strips->strips = nullptr;
    strips->stripCount = 0;
}

}  // namespace _tamor_vi
