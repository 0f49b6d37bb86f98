// Scanbeam polygon clipper producing triangle strips.
//
// The sweep walks the distinct vertex heights (scanbeams) upwards. At each
// beam bottom the active edges are bundled (coincident edges cancel or join),
// classified by the inside/outside status of the quadrants around their
// vertex, and the class decides how the strips grow; inside a beam the
// crossings between edges are classified the same way. A strip belongs to
// the pair of edges bounding its region: both edges point at it.
//
// An edge that neither starts nor ends at a beam bottom keeps its side flags,
// bundle state and strip from one beam to the next, and classifying it again
// changes nothing. So each beam only walks the spans of the active edge table
// around its events: from the nearest such quiet boundary edge left of an
// event to the first quiet boundary edge right of it. Crossings are found
// between neighbours whenever two edges become neighbours, with the same
// per-beam arithmetic a full walk would use; the beam they fall into is
// predicted and re-checked there. The active edges also sit in a treap, so
// inserting a bound and ordering the events costs O(log n). Altogether the
// sweep costs O((n + k) log n) for n edges and k crossings, plus, for the
// boolean operations, the edges of the other polygon that do not contribute
// and lie next to an event or a crossing.
#include "vi/com/gdi/VClip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <new>
#include <queue>
#include <utility>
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

struct TNode;

struct Edge {
    Point vertex;  // the edge's lower contour vertex
    Point bot;
    Point top;
    double xb;  // x at the bottom of the current beam (valid for walked edges)
    double dx;  // inverse slope
    int type;   // CLIP or SUBJ
    int bundle[2][2];
    int bside[2];
    int bstate[2];
    Strip* outp[2];
    Edge* prev;  // active edge table, left to right
    Edge* next;
    Edge* pred;  // within the bound
    Edge* succ;
    TNode* node;
    Edge* filed;  // next edge filed under the same height
    int active;
    int eventBeam;  // beam in which the edge starts or ends
    int walkBeam;   // last beam whose walk visited the edge
    int touchBeam;  // last beam in which its values above changed
};

struct Bound {
    double y;
    double xb;
    double dx;
    Edge* first;
};

// x of an edge at height y; its end points exactly at its own heights.
double XAt(const Edge* e, double y) {
    if (y == e->top.y) return e->top.x;
    return e->bot.x + e->dx * (y - e->bot.y);
}

bool Listed(const Edge* e) {
    return e->bstate[ABOVE] == BUNDLE_HEAD || e->bundle[ABOVE][CLIP] || e->bundle[ABOVE][SUBJ];
}

Edge* PrevListed(Edge* e) {
    for (Edge* d = e->prev; d; d = d->prev)
        if (Listed(d)) return d;
    return nullptr;
}

Edge* NextListed(Edge* e) {
    for (Edge* d = e->next; d; d = d->next)
        if (Listed(d)) return d;
    return nullptr;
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

// Output strips, and the record of edges whose values above changed in the
// current beam (they are copied below at the end of the beam).
class Output {
public:
    void SetBeam(int beam) { beam_ = beam; }

    void Touch(Edge* e) {
        if (e->touchBeam == beam_) return;
        e->touchBeam = beam_;
        touched_.push_back(e);
    }

    void SetAbove(Edge* e, Strip* s) {
        e->outp[ABOVE] = s;
        Touch(e);
    }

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
        if (e) SetAbove(e, s);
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

    Strip* firstStrip() const { return stripHead_; }
    std::vector<Edge*>& touched() { return touched_; }

private:
    VertexNode* NewVertex(double x, double y) {
        vertices_.push_back(VertexNode{x, y, nullptr});
        return &vertices_.back();
    }

    int beam_ = -1;
    std::deque<Strip> strips_;
    std::deque<VertexNode> vertices_;
    Strip* stripHead_ = nullptr;
    Strip* stripTail_ = nullptr;
    std::vector<Edge*> touched_;
};

// The active edge table: a doubly linked list in left-to-right order, with
// a treap over the same order for O(log n) insertion and ranks.
struct TNode {
    TNode* l;
    TNode* r;
    TNode* p;
    uint32_t prio;
    int size;
    Edge* e;
};

class ActiveTable {
public:
    Edge* head() const { return head_; }

    // Inserts after every edge left of e at height y, and after edges equal
    // to it in x and slope.
    void Insert(Edge* e, double y) {
        TNode* n = NewNode(e);
        Edge* left = nullptr;
        Edge* right = nullptr;
        if (!root_) {
            root_ = n;
        } else {
            TNode* cur = root_;
            for (;;) {
                const double cx = XAt(cur->e, y);
                const bool goRight = e->xb > cx || (e->xb == cx && e->dx >= cur->e->dx);
                if (goRight) {
                    left = cur->e;
                    if (!cur->r) {
                        cur->r = n;
                        break;
                    }
                    cur = cur->r;
                } else {
                    right = cur->e;
                    if (!cur->l) {
                        cur->l = n;
                        break;
                    }
                    cur = cur->l;
                }
            }
            n->p = cur;
            for (TNode* a = cur; a; a = a->p) ++a->size;
            while (n->p && n->prio < n->p->prio) RotateUp(n);
        }
        e->prev = left;
        e->next = right;
        if (left)
            left->next = e;
        else
            head_ = e;
        if (right) right->prev = e;
    }

    void Remove(Edge* e) {
        TNode* n = e->node;
        while (n->l || n->r) {
            TNode* c = (!n->r || (n->l && n->l->prio < n->r->prio)) ? n->l : n->r;
            RotateUp(c);
        }
        if (!n->p) {
            root_ = nullptr;
        } else {
            (n->p->l == n ? n->p->l : n->p->r) = nullptr;
            for (TNode* a = n->p; a; a = a->p) --a->size;
        }
        free_.push_back(n);
        e->node = nullptr;
        if (e->prev)
            e->prev->next = e->next;
        else
            head_ = e->next;
        if (e->next) e->next->prev = e->prev;
    }

    // succ takes old's place.
    void Replace(Edge* old, Edge* succ) {
        succ->node = old->node;
        succ->node->e = succ;
        old->node = nullptr;
        succ->prev = old->prev;
        succ->next = old->next;
        if (succ->prev)
            succ->prev->next = succ;
        else
            head_ = succ;
        if (succ->next) succ->next->prev = succ;
    }

    // Moves the run [first .. last] to just after `after`, which lies right
    // of it. The treap keeps its shape; the edges change nodes.
    void MoveAfter(Edge* first, Edge* last, Edge* after) {
        nodes_.clear();
        for (Edge* x = first;; x = x->next) {
            nodes_.push_back(x->node);
            if (x == after) break;
        }
        Edge* before = first->prev;
        Edge* rest = last->next;
        if (before)
            before->next = rest;
        else
            head_ = rest;
        rest->prev = before;
        Edge* afterNext = after->next;
        after->next = first;
        first->prev = after;
        last->next = afterNext;
        if (afterNext) afterNext->prev = last;
        Edge* x = rest;
        for (TNode* n : nodes_) {
            n->e = x;
            x->node = n;
            x = x->next;
        }
    }

    int Rank(const Edge* e) const {
        const TNode* n = e->node;
        int r = Size(n->l);
        for (; n->p; n = n->p)
            if (n->p->r == n) r += Size(n->p->l) + 1;
        return r;
    }

private:
    static int Size(const TNode* n) { return n ? n->size : 0; }

    TNode* NewNode(Edge* e) {
        TNode* n;
        if (!free_.empty()) {
            n = free_.back();
            free_.pop_back();
        } else {
            pool_.emplace_back();
            n = &pool_.back();
        }
        seed_ ^= seed_ << 13;
        seed_ ^= seed_ >> 17;
        seed_ ^= seed_ << 5;
        *n = TNode{nullptr, nullptr, nullptr, seed_, 1, e};
        e->node = n;
        return n;
    }

    void RotateUp(TNode* x) {
        TNode* p = x->p;
        TNode* g = p->p;
        if (p->l == x) {
            p->l = x->r;
            if (x->r) x->r->p = p;
            x->r = p;
        } else {
            p->r = x->l;
            if (x->l) x->l->p = p;
            x->l = p;
        }
        p->p = x;
        x->p = g;
        if (!g)
            root_ = x;
        else if (g->l == p)
            g->l = x;
        else
            g->r = x;
        p->size = 1 + Size(p->l) + Size(p->r);
        x->size = 1 + Size(x->l) + Size(x->r);
    }

    Edge* head_ = nullptr;
    TNode* root_ = nullptr;
    std::deque<TNode> pool_;
    std::vector<TNode*> free_;
    std::vector<TNode*> nodes_;
    uint32_t seed_ = 0x9E3779B9u;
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
                e.eventBeam = e.walkBeam = e.touchBeam = -1;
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

struct Flags {
    int a[2];  // bundle flags above, [CLIP], [SUBJ]
    int b[2];  // below
};

// Quadrant flags of an edge at a beam bottom (tr + 2 tl + 4 br + 8 bl),
// from the parities left of it.
int VertexClass(int op, const Flags& f, const int parity[2], const int horiz[2], int& contributing) {
    const int pc = parity[CLIP], ps = parity[SUBJ];
    const int hc = horiz[CLIP] != H_NONE, hs = horiz[SUBJ] != H_NONE;
    const int ac = f.a[CLIP], as = f.a[SUBJ], bc = f.b[CLIP], bs = f.b[SUBJ];
    const bool ec = ac || bc, es = as || bs;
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

// Vertex classes at a beam bottom.
void VertexAction(Output& out, int cls, Edge* e, double xb, double yb, Edge*& cf, int& cft) {
    switch (cls) {
        case 1:  // external maximum
            if (!cf || xb != cf->xb) out.AddRight(e->outp[BELOW], xb, yb);
            out.SetAbove(e, nullptr);
            cf = nullptr;
            break;
        case 2:  // external left intermediate
            out.AddLeft(e->outp[BELOW], xb, yb);
            out.SetAbove(e, nullptr);
            cf = e;
            break;
        case 4:  // external right intermediate
            out.SetAbove(e, cf ? cf->outp[ABOVE] : nullptr);
            if (!cf || xb != cf->xb) out.AddRight(e->outp[ABOVE], xb, yb);
            cf = nullptr;
            break;
        case 5:  // right edge
            out.SetAbove(e, cf ? cf->outp[ABOVE] : nullptr);
            if (cft == 10) {
                if (cf && cf->bot.y == yb) {
                    out.AddRight(e->outp[BELOW], xb, yb);
                } else if (e->bot.y == yb) {
                    if (cf) out.AddLeft(cf->outp[BELOW], cf->xb, yb);
                    out.AddRight(e->outp[BELOW], xb, yb);
                }
            } else {
                out.AddRight(e->outp[BELOW], xb, yb);
                out.AddRight(e->outp[ABOVE], xb, yb);
            }
            cf = nullptr;
            break;
        case 6:  // internal maximum and minimum
            out.AddLeft(e->outp[BELOW], xb, yb);
            out.SetAbove(e, cf ? cf->outp[ABOVE] : nullptr);
            if (cf && xb != cf->xb) out.AddRight(cf->outp[ABOVE], xb, yb);
            cf = e;
            break;
        case 7:  // internal minimum
            if (cft == 10 && cf) {
                if (cf->bot.y != yb) out.AddLeft(cf->outp[BELOW], cf->xb, yb);
                out.NewStrip(cf, cf->xb, yb);
            }
            out.SetAbove(e, cf ? cf->outp[ABOVE] : nullptr);
            out.AddRight(e->outp[ABOVE], xb, yb);
            break;
        case 8:  // external minimum
            out.NewStrip(e, xb, yb);
            cf = e;
            break;
        case 9:  // external maximum and minimum
            out.AddRight(e->outp[BELOW], xb, yb);
            out.SetAbove(e, nullptr);
            out.NewStrip(e, xb, yb);
            cf = e;
            break;
        case 10:  // left edge
            if (e->bot.y == yb) out.AddLeft(e->outp[BELOW], xb, yb);
            out.SetAbove(e, e->outp[BELOW]);
            cf = e;
            cft = 10;
            break;
        case 11:  // internal left intermediate
            out.NewStrip(e, xb, yb);
            cf = e;
            cft = 11;
            break;
        case 13:  // internal right intermediate
            if (cft == 10 && cf) {
                if (cf->bot.y != yb) out.AddLeft(cf->outp[BELOW], cf->xb, yb);
                out.NewStrip(cf, cf->xb, yb);
            }
            out.AddRight(e->outp[BELOW], xb, yb);
            out.SetAbove(e, nullptr);
            break;
        case 14:  // internal maximum
            out.AddLeft(e->outp[BELOW], xb, yb);
            out.SetAbove(e, nullptr);
            cft = 14;
            break;
        default:  // 0, 3, 12, 15
            break;
    }
}

// The part of the crossing actions shared by classes 6 and 7: the strips of
// the regions either side are cut at the crossing height and new ones start.
void CrossingInternalMinimum(Output& out, Edge* e0, Edge* e1, double ix, double iy) {
    Edge* prev = PrevWithStrip(e0);
    Edge* next = NextWithStrip(e1);
    if (prev) {
        const double px = XAt(prev, iy);
        out.AddLeft(prev->outp[ABOVE], px, iy);
        out.NewStrip(prev, px, iy);
    }
    const double nx = next ? XAt(next, iy) : 0.0;
    if (next) out.AddRight(next->outp[ABOVE], nx, iy);
    out.SetAbove(e1, prev ? prev->outp[ABOVE] : nullptr);
    out.AddRight(e1->outp[ABOVE], ix, iy);
    out.NewStrip(e0, ix, iy);
    if (next) {
        out.SetAbove(next, e0->outp[ABOVE]);
        out.AddRight(next->outp[ABOVE], nx, iy);
    }
}

void CrossingAction(Output& out, int cls, Edge* e0, Edge* e1, double ix, double iy) {
    Strip* p = e0->outp[ABOVE];
    Strip* q = e1->outp[ABOVE];
    switch (cls) {
        case 1:
            if (p && q) {
                out.AddLeft(p, ix, iy);
                out.SetAbove(e0, nullptr);
                out.SetAbove(e1, nullptr);
            }
            break;
        case 2:
            if (q) {
                out.AddLeft(q, ix, iy);
                if (Edge* next = NextWithStrip(e1)) out.AddRight(next->outp[ABOVE], XAt(next, iy), iy);
                out.SetAbove(e0, q);
                out.SetAbove(e1, nullptr);
            }
            break;
        case 4:
            if (p) {
                if (Edge* prev = PrevWithStrip(e0)) out.AddLeft(prev->outp[ABOVE], XAt(prev, iy), iy);
                out.AddRight(p, ix, iy);
                out.SetAbove(e1, p);
                out.SetAbove(e0, nullptr);
            }
            break;
        case 6:
            if (p && q) {
                out.AddRight(p, ix, iy);
                out.AddLeft(q, ix, iy);
                CrossingInternalMinimum(out, e0, e1, ix, iy);
            }
            break;
        case 7:
            CrossingInternalMinimum(out, e0, e1, ix, iy);
            break;
        case 8:
            out.NewStrip(e1, ix, iy);
            out.SetAbove(e0, e1->outp[ABOVE]);
            break;
        case 9:
            if (p && q) {
                out.AddLeft(p, ix, iy);
                out.NewStrip(e1, ix, iy);
                out.SetAbove(e0, e1->outp[ABOVE]);
            }
            break;
        case 11:
            if (p) {
                out.AddLeft(p, ix, iy);
                if (Edge* next = NextWithStrip(e1)) out.AddRight(next->outp[ABOVE], XAt(next, iy), iy);
                out.SetAbove(e1, p);
                out.SetAbove(e0, nullptr);
            }
            break;
        case 13:
            if (q) {
                out.AddRight(q, ix, iy);
                if (Edge* prev = PrevWithStrip(e0)) out.AddLeft(prev->outp[ABOVE], XAt(prev, iy), iy);
                out.SetAbove(e0, q);
                out.SetAbove(e1, nullptr);
            }
            break;
        case 14:
            if (p && q) {
                out.AddRight(p, ix, iy);
                out.AddLeft(q, ix, iy);
                out.SetAbove(e0, nullptr);
                out.SetAbove(e1, nullptr);
                Edge* prev = PrevWithStrip(e0);
                Edge* next = NextWithStrip(e1);
                if (prev) {
                    const double px = XAt(prev, iy);
                    out.AddLeft(prev->outp[ABOVE], px, iy);
                    out.NewStrip(prev, px, iy);
                }
                if (next) {
                    const double nx = XAt(next, iy);
                    out.AddRight(next->outp[ABOVE], nx, iy);
                    out.SetAbove(next, prev ? prev->outp[ABOVE] : nullptr);
                    out.AddRight(next->outp[ABOVE], nx, iy);
                }
            }
            break;
        default:  // 0, 3, 5, 10, 12, 15
            break;
    }
}

class Sweeper {
public:
    Sweeper(int op, std::vector<Bound>& bounds, const std::vector<double>& heights, Output& out)
        : op_(op), bounds_(bounds), heights_(heights), out_(out) {}

    void Run() {
        // Local minima table: bounds grouped by bottom height, each group
        // ordered by x, then slope, keeping the order of creation on ties.
        std::stable_sort(bounds_.begin(), bounds_.end(), [](const Bound& a, const Bound& b) {
            if (a.y != b.y) return a.y < b.y;
            if (a.xb != b.xb) return a.xb < b.xb;
            return a.dx < b.dx;
        });
        const size_t beams = heights_.size();
        endAt_.assign(beams, nullptr);
        replaceAt_.assign(beams, nullptr);
        checkAt_.assign(beams, -1);
        for (size_t b = 0; b < beams; ++b) Beam(static_cast<int>(b));
    }

private:
    struct PairCheck {
        Edge* l;
        Edge* r;
        int next;  // next check due in the same beam, -1 at the end
    };

    struct Crossing {
        double y;  // relative to the beam bottom
        double x;
        uint64_t seq;
        Edge* l;
        Edge* r;
        bool operator>(const Crossing& o) const {
            if (y != o.y) return y > o.y;
            if (x != o.x) return x > o.x;
            return seq > o.seq;
        }
    };

    int HeightIndex(double y) const {
        return static_cast<int>(std::lower_bound(heights_.begin(), heights_.end(), y) - heights_.begin());
    }

    // An edge entering the table is filed under the beam where it ends or is
    // replaced by its successor.
    void Activate(Edge* e) {
        e->active = 1;
        Edge*& head = (e->succ ? replaceAt_ : endAt_)[HeightIndex(e->top.y)];
        e->filed = head;
        head = e;
    }

    void Beam(int b) {
        beam_ = b;
        out_.SetBeam(b);
        yb_ = heights_[b];
        hasTop_ = static_cast<size_t>(b) + 1 < heights_.size();
        yt_ = hasTop_ ? heights_[b + 1] : yb_;

        // Events: edges starting here (new bounds and successors put in at
        // the end of the previous beam) and edges ending here.
        events_.clear();
        for (Edge* e : successors_) events_.push_back(e);
        successors_.clear();
        while (nextBound_ < bounds_.size() && bounds_[nextBound_].y == yb_) {
            Edge* e = bounds_[nextBound_++].first;
            table_.Insert(e, yb_);
            Activate(e);
            events_.push_back(e);
        }
        for (Edge* e = endAt_[b]; e; e = e->filed) events_.push_back(e);
        endAt_[b] = nullptr;
        ranked_.clear();
        for (Edge* e : events_) {
            e->eventBeam = b;
            ranked_.emplace_back(table_.Rank(e), e);
        }
        std::sort(ranked_.begin(), ranked_.end(),
                  [](const std::pair<int, Edge*>& a, const std::pair<int, Edge*>& c) { return a.first < c.first; });

        walked_.clear();
        for (const auto& re : ranked_) {
            Edge* ev = re.second;
            if (ev->walkBeam == b) continue;
            StartSpan(ev);
            WalkSpan(ev);
        }

        // Edges ending here leave the table.
        for (const auto& re : ranked_) {
            Edge* e = re.second;
            if (e->top.y != yb_) continue;
            Edge* prev = e->prev;
            table_.Remove(e);
            e->active = 0;
            // A bundle head leaving hands its strip to the tail beside it.
            if (e->bstate[BELOW] == BUNDLE_HEAD && prev && prev->bstate[BELOW] == BUNDLE_TAIL) {
                prev->outp[BELOW] = e->outp[BELOW];
                prev->bstate[BELOW] = UNBUNDLED;
                if (prev->prev && prev->prev->bstate[BELOW] == BUNDLE_TAIL) prev->bstate[BELOW] = BUNDLE_HEAD;
            }
        }

        if (!hasTop_) return;
        Crossings();
        PrepareNextBeam();
    }

    // --- The walk over one span of the table -----------------------------

    bool CoincidentWith(const Edge* left, double leftX, const Edge* right) const {
        return std::fabs(leftX - XAt(right, yb_)) <= kEpsilon && std::fabs(left->dx - right->dx) <= kEpsilon;
    }

    // Would the bundling make e a tail or a head? It compares an edge with
    // the previous edge that has its own flag set (edges ending here have
    // not); e must also not be the first edge, which the walk treats alike.
    bool BundlesAround(const Edge* e, double ex) const {
        for (const Edge* p = e->prev; p; p = p->prev) {
            if (p->top.y == yb_) continue;
            if (CoincidentWith(p, XAt(p, yb_), e)) return true;
            break;
        }
        return BundlesAhead(e, ex);
    }

    bool BundlesAhead(const Edge* e, double ex) const {
        for (const Edge* n = e->next; n; n = n->next) {
            if (n->top.y == yb_) continue;
            return CoincidentWith(e, ex, n);
        }
        return false;
    }

    // An edge away from every event whose values stayed as the last walk
    // left them: own flag only, not bundled.
    bool Quiet(const Edge* e) const {
        return e->eventBeam != beam_ && e->bot.y != yb_ && e->top.y != yb_ && e->bstate[BELOW] == UNBUNDLED &&
               e->bundle[BELOW][e->type] && !e->bundle[BELOW][!e->type];
    }

    static Flags OwnFlags(const Edge* e) {
        Flags f{{0, 0}, {0, 0}};
        f.a[e->type] = f.b[e->type] = 1;
        return f;
    }

    // A quiet edge bounding a region of the result: class 10 (left edge) or
    // 5 (right edge), from its stored side flags. 0 otherwise.
    int QuietBoundaryClass(const Edge* e) const {
        const int none[2] = {H_NONE, H_NONE};
        int contributing = 0;
        const int cls = VertexClass(op_, OwnFlags(e), e->bside, none, contributing);
        return (contributing && (cls == 10 || cls == 5)) ? cls : 0;
    }

    // Finds where the walk for the event ev starts: the previous span's end
    // when the walk already passed left of ev, else the nearest quiet region
    // boundary left of ev, else the head of the table.
    void StartSpan(Edge* ev) {
        const double evx = XAt(ev, yb_);
        for (Edge* c = ev->prev; c; c = c->prev) {
            if (c->walkBeam == beam_) return;  // carry on from the previous span
            if (!Quiet(c)) continue;
            const double cx = XAt(c, yb_);
            if (!(cx < evx) || BundlesAround(c, cx)) continue;
            const int cls = QuietBoundaryClass(c);
            if (!cls) continue;
            // The walk's state just after c: what classifying c would give.
            c->xb = cx;
            c->bundle[ABOVE][c->type] = 1;
            c->bundle[ABOVE][!c->type] = 0;
            c->bstate[ABOVE] = UNBUNDLED;
            out_.SetAbove(c, c->outp[BELOW]);
            Visit(c);
            parity_[CLIP] = c->bside[CLIP];
            parity_[SUBJ] = c->bside[SUBJ];
            parity_[c->type] ^= 1;
            horiz_[CLIP] = horiz_[SUBJ] = H_NONE;
            bundleRef_ = c;
            lastBundled_ = lastClassified_ = c;
            maxEventX_ = -HUGE_VAL;
            cf_ = (cls == 10) ? c : nullptr;
            cft_ = 10;
            return;
        }
        parity_[CLIP] = (op_ == VCLIP_DIFF) ? 1 : 0;
        parity_[SUBJ] = 0;
        horiz_[CLIP] = horiz_[SUBJ] = H_NONE;
        bundleRef_ = nullptr;
        lastBundled_ = lastClassified_ = nullptr;
        maxEventX_ = -HUGE_VAL;
    }

    void Visit(Edge* e) {
        e->walkBeam = beam_;
        walked_.push_back(e);
        out_.Touch(e);
    }

    // Bundles of coincident edges above the beam bottom.
    void BundleOne(Edge* e) {
        Visit(e);
        e->xb = XAt(e, yb_);
        e->bundle[ABOVE][e->type] = (e->top.y != yb_);
        e->bundle[ABOVE][!e->type] = 0;
        e->bstate[ABOVE] = UNBUNDLED;
        if (!bundleRef_) {
            bundleRef_ = e;
        } else if (e->bundle[ABOVE][e->type]) {
            Edge* e0 = bundleRef_;
            if (std::fabs(e0->xb - e->xb) <= kEpsilon && std::fabs(e0->dx - e->dx) <= kEpsilon &&
                e0->top.y != yb_) {
                e->bundle[ABOVE][e->type] ^= e0->bundle[ABOVE][e->type];
                e->bundle[ABOVE][!e->type] = e0->bundle[ABOVE][!e->type];
                e->bstate[ABOVE] = BUNDLE_HEAD;
                e0->bundle[ABOVE][CLIP] = 0;
                e0->bundle[ABOVE][SUBJ] = 0;
                e0->bstate[ABOVE] = BUNDLE_TAIL;
            }
            bundleRef_ = e;
        }
        lastBundled_ = e;
    }

    // Classifies e at the beam bottom and grows the strips; returns whether
    // it contributes.
    int ClassifyOne(Edge* e) {
        out_.SetAbove(e, nullptr);
        const Flags f{{e->bundle[ABOVE][CLIP], e->bundle[ABOVE][SUBJ]}, {e->bundle[BELOW][CLIP], e->bundle[BELOW][SUBJ]}};
        int exists[2];
        exists[CLIP] = f.a[CLIP] + (f.b[CLIP] << 1);
        exists[SUBJ] = f.a[SUBJ] + (f.b[SUBJ] << 1);
        if (!exists[CLIP] && !exists[SUBJ]) return 0;
        e->bside[CLIP] = parity_[CLIP];
        e->bside[SUBJ] = parity_[SUBJ];
        int contributing = 0;
        const int cls = VertexClass(op_, f, parity_, horiz_, contributing);
        parity_[CLIP] ^= f.a[CLIP];
        parity_[SUBJ] ^= f.a[SUBJ];
        for (int p = 0; p < 2; ++p)
            if (exists[p]) horiz_[p] = kNextHState[horiz_[p]][((exists[p] - 1) << 1) + parity_[p]];
        if (contributing) VertexAction(out_, cls, e, e->xb, yb_, cf_, cft_);
        return contributing;
    }

    // Classifies the walked edges up to, not including, stop.
    void ClassifyUpTo(Edge* stop) {
        for (Edge* e = lastClassified_ ? lastClassified_->next : table_.head(); e != stop; e = e->next) {
            ClassifyOne(e);
            lastClassified_ = e;
        }
    }

    // Walks right from the start until past ev, then on to the first quiet
    // region boundary that leaves no horizontal edge open. Classification
    // lags the bundling by one edge with its own flag, since bundling an
    // edge can change the edge before it.
    void WalkSpan(Edge* ev) {
        for (;;) {
            Edge* x = lastBundled_ ? lastBundled_->next : table_.head();
            if (!x) {
                ClassifyUpTo(nullptr);
                return;
            }
            BundleOne(x);
            if (x->eventBeam == beam_) maxEventX_ = std::max(maxEventX_, x->xb);
            const bool end = ev->walkBeam == beam_ && Quiet(x) && x->bstate[ABOVE] == UNBUNDLED &&
                             x->bundle[ABOVE][x->type] && x->xb > maxEventX_ && !BundlesAhead(x, x->xb);
            if (x->bundle[ABOVE][x->type] || end) ClassifyUpTo(x);
            if (end) {
                const int contributing = ClassifyOne(x);
                lastClassified_ = x;
                if (contributing && horiz_[CLIP] == H_NONE && horiz_[SUBJ] == H_NONE) return;
            }
        }
    }

    // --- Crossings inside the beam ---------------------------------------

    // The neighbours l and r (l left of r at the beam bottom) cross inside
    // this beam when r ends up left of l at the top; otherwise the beam in
    // which they may cross is predicted and the pair re-checked there.
    void CheckPair(Edge* l, Edge* r) {
        const double xbl = XAt(l, yb_), xtl = XAt(l, yt_);
        const double xbr = XAt(r, yb_), xtr = XAt(r, yt_);
        const double den = (xtl - xbl) - (xtr - xbr);
        if (!(xtr >= xtl || r->dx == l->dx || std::fabs(den) <= kEpsilon)) {
            const double ratio = (xbr - xbl) / den;
            crossings_.push(Crossing{ratio * (yt_ - yb_), xbl + ratio * (xtl - xbl), seq_++, l, r});
            return;
        }
        const double slope = r->dx - l->dx;  // change of (r - l) with height
        if (!(slope < 0)) return;
        const double gap = xtr - xtl;
        const double at = yt_ + gap / -slope;
        // Rounding of the per-beam test shifts the beam where the crossing
        // shows by up to this much. Edges meeting exactly at the top cross
        // at the bottom of the next beam.
        const double mag = 1 + std::max(std::max(std::fabs(xbl), std::fabs(xtl)), std::max(std::fabs(xbr), std::fabs(xtr)));
        const double slack = 16 * kEpsilon * (mag / -slope + std::fabs(at));
        if (!(at + slack >= yt_)) return;
        if (at - slack > std::min(l->top.y, r->top.y)) return;
        const int beam = std::max(beam_ + 1, static_cast<int>(std::upper_bound(heights_.begin(), heights_.end(), at - slack) - heights_.begin()) - 1);
        if (static_cast<size_t>(beam) + 1 >= heights_.size()) return;
        int slot;
        if (freeCheck_ >= 0) {
            slot = freeCheck_;
            freeCheck_ = checks_[slot].next;
        } else {
            slot = static_cast<int>(checks_.size());
            checks_.push_back(PairCheck{});
        }
        checks_[slot] = PairCheck{l, r, checkAt_[beam]};
        checkAt_[beam] = slot;
    }

    static bool Neighbours(Edge* l, Edge* r) { return l->active && r->active && NextListed(l) == r; }

    void Crossings() {
        for (Edge* w : walked_) {
            if (!w->active || !Listed(w)) continue;
            if (Edge* n = NextListed(w)) CheckPair(w, n);
            Edge* p = PrevListed(w);
            if (p && p->walkBeam != beam_) CheckPair(p, w);
        }
        for (int slot = checkAt_[beam_]; slot >= 0;) {
            const PairCheck c = checks_[slot];
            checks_[slot].next = freeCheck_;
            freeCheck_ = slot;
            slot = c.next;
            if (Neighbours(c.l, c.r)) CheckPair(c.l, c.r);
        }
        checkAt_[beam_] = -1;

        while (!crossings_.empty()) {
            const Crossing c = crossings_.top();
            crossings_.pop();
            if (!Neighbours(c.l, c.r)) continue;
            Edge* e0 = c.l;
            Edge* e1 = c.r;
            if ((e0->bundle[ABOVE][CLIP] || e0->bundle[ABOVE][SUBJ]) && (e1->bundle[ABOVE][CLIP] || e1->bundle[ABOVE][SUBJ]))
                CrossingAction(out_, CrossingClass(op_, e0, e1), e0, e1, c.x, c.y + yb_);
            for (int p = 0; p < 2; ++p) {
                const int a0 = e0->bundle[ABOVE][p];
                const int a1 = e1->bundle[ABOVE][p];
                if (a0) e1->bside[p] = !e1->bside[p];
                if (a1) e0->bside[p] = !e0->bside[p];
            }
            // e0 and the bundle tails in front of it move to just after e1.
            Edge* first = e0;
            if (e0->bstate[ABOVE] == BUNDLE_HEAD)
                while (first->prev && !Listed(first->prev)) first = first->prev;
            table_.MoveAfter(first, e0, e1);
            if (Edge* p = PrevListed(e1)) CheckPair(p, e1);
            if (Edge* n = NextListed(e0)) CheckPair(e0, n);
        }
    }

    // Successors take over from edges ending at the top; every edge whose
    // values above changed carries them below.
    void PrepareNextBeam() {
        Edge* due = replaceAt_[beam_ + 1];
        replaceAt_[beam_ + 1] = nullptr;
        while (Edge* e = due) {
            due = e->filed;
            Edge* succ = e->succ;
            succ->outp[BELOW] = e->outp[ABOVE];
            succ->outp[ABOVE] = e->outp[ABOVE];
            succ->bstate[BELOW] = e->bstate[ABOVE];
            succ->bundle[BELOW][CLIP] = e->bundle[ABOVE][CLIP];
            succ->bundle[BELOW][SUBJ] = e->bundle[ABOVE][SUBJ];
            table_.Replace(e, succ);
            e->active = 0;
            Activate(succ);
            successors_.push_back(succ);
        }
        for (Edge* e : out_.touched()) {
            if (!e->active) continue;
            e->outp[BELOW] = e->outp[ABOVE];
            e->bstate[BELOW] = e->bstate[ABOVE];
            e->bundle[BELOW][CLIP] = e->bundle[ABOVE][CLIP];
            e->bundle[BELOW][SUBJ] = e->bundle[ABOVE][SUBJ];
        }
        out_.touched().clear();
    }

    const int op_;
    std::vector<Bound>& bounds_;
    const std::vector<double>& heights_;
    Output& out_;
    ActiveTable table_;

    size_t nextBound_ = 0;
    std::vector<Edge*> endAt_;      // edges ending at a height
    std::vector<Edge*> replaceAt_;  // edges handing over at a height
    std::vector<int> checkAt_;      // first check due in a beam
    std::vector<PairCheck> checks_;
    int freeCheck_ = -1;
    std::vector<Edge*> successors_;
    std::vector<Edge*> events_;
    std::vector<std::pair<int, Edge*>> ranked_;
    std::vector<Edge*> walked_;
    std::priority_queue<Crossing, std::vector<Crossing>, std::greater<Crossing>> crossings_;
    uint64_t seq_ = 0;

    int beam_ = 0;
    double yb_ = 0, yt_ = 0;
    bool hasTop_ = false;

    // Walk state; cf and its class carry over from beam to beam.
    int parity_[2] = {0, 0};
    int horiz_[2] = {H_NONE, H_NONE};
    Edge* bundleRef_ = nullptr;
    Edge* lastBundled_ = nullptr;
    Edge* lastClassified_ = nullptr;
    double maxEventX_ = 0;
    Edge* cf_ = nullptr;
    int cft_ = 0;
};

// Strips of at least three vertices, left and right lists interleaved.
int EmitStrips(const Output& out, _VTriStripSet_t* result) {
    int count = 0;
    for (const Strip* s = out.firstStrip(); s; s = s->next)
        if (s->active > 2) ++count;
    if (count == 0) return 1;
    result->strips = static_cast<_VClipContour_t*>(std::malloc(sizeof(_VClipContour_t) * count));
    if (!result->strips) return 0;
    for (const Strip* s = out.firstStrip(); s; s = s->next) {
        if (s->active <= 2) continue;
        _VClipContour_t& dst = result->strips[result->stripCount];
        dst.vertices = static_cast<_VClipVertex_t*>(std::malloc(sizeof(_VClipVertex_t) * s->active));
        if (!dst.vertices) return 0;
        dst.vertexCount = s->active;
        ++result->stripCount;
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

        Output out;
        Sweeper(op, bounds, heights, out).Run();
        return EmitStrips(out, strips);
    } catch (const std::bad_alloc&) {
        VFreeTriStrips(strips);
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
