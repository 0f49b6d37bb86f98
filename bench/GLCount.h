#pragma once
// What a frame asks of the rasteriser, counted on the CPU so that the figures
// do not depend on the machine's load: the draw calls, the triangles and
// lines they submit and the pixels those cover on screen (each primitive
// clipped to the view volume and projected through the current matrices
// and viewport; overdraw counts every time, depth-rejected pixels too).
//
// The program that links GLCount.cpp has its own glDrawArrays,
// glDrawElements and glBufferData ahead of the GL library's: they forward
// to the library and, between Begin and End, count. Vertex buffer contents
// are kept from their upload on, so buffered draws are counted too.
#include <cstdint>
#include <map>
#include <string>

namespace tamor_bench {

struct GLDrawCounts {
    long draws = 0;
    long triangles = 0;  // lines count as one each
    double pixels = 0;   // covered, summed over every primitive
    // By the state of the call: "blend+tex", "blend", "tex", "opaque",
    // "depth-only" (colour writes off), each with "/depth" when the depth
    // test is on.
    struct Part {
        long draws = 0;
        long triangles = 0;
        double pixels = 0;
    };
    std::map<std::string, Part> byState;
    // By the calling function's address (Sites answers the names).
    std::map<uintptr_t, Part> bySite;
};

class GLCount {
public:
    // Counts the calls from now on, from zero.
    static void Begin();
    // Stops counting and answers what was counted.
    static GLDrawCounts End();
    // "name+offset" of a call site, or its address in hex.
    static std::string SiteName(uintptr_t site);
};

}  // namespace tamor_bench
