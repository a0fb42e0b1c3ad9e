// The map of a catalogue drawn by Graphviz: a module of its own, loaded
// when a catalogue is written, so that Graphviz and what it brings (its
// plugins, libltdl, libgomp) load with no start of the player.
#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <string>

// Draws the DOT text `dot` as SVG into `svg`; false, with `error` set,
// when Graphviz cannot read or draw it.
extern "C" __attribute__((visibility("default"))) bool qm_map_svg(const char* dot, std::string* svg,
                                                                 std::string* error)
{
    GVC_t* gvc = gvContext();
    Agraph_t* g = agmemread(dot);
    if (g == nullptr) {
        gvFreeContext(gvc);
        *error = "Graphviz could not read the map";
        return false;
    }
    svg->clear();
    if (gvLayout(gvc, g, "dot") == 0) {
        char* data = nullptr;
        unsigned int length = 0;
        if (gvRenderData(gvc, g, "svg", &data, &length) == 0 && data)
            svg->assign(data, length);
        gvFreeRenderData(data);
        gvFreeLayout(gvc, g);
    }
    agclose(g);
    gvFreeContext(gvc);
    if (svg->empty()) {
        *error = "Graphviz could not draw the map";
        return false;
    }
    return true;
}
