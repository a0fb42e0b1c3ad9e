#include "report/PageMap.h"

#include <QLibrary>

#include <map>
#include <set>

#include "media/OwnModule.h"

namespace qm {
namespace {

// A DOT string literal: page names hold backslashes.
std::string Quoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Two lines of a label: DOT's own line break between them.
std::string QuotedLines(const std::string& first, const std::string& second)
{
    const std::string a = Quoted(first), b = Quoted(second);
    return a.substr(0, a.size() - 1) + "\\n" + b.substr(1);
}

}  // namespace

std::string PageAnchor(std::size_t index) { return "page-" + std::to_string(index); }

std::string PageMapDot(const CheckResult& r)
{
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < r.pages.size(); ++i)
        index.emplace(r.pages[i].name, i);
    std::set<std::string> withErrors;
    for (const CheckProblem& p : r.problems)
        if (SeverityOf(p.kind) == Severity::Error)
            withErrors.insert(p.page);

    std::string dot =
        "digraph disc {\n"
        // Bounded crossing reduction and network simplex: a dense disc of a
        // hundred pages otherwise takes minutes to lay out.
        "  graph [rankdir=LR, bgcolor=transparent, nodesep=0.25, ranksep=0.5, mclimit=0.3, nslimit=2, nslimit1=2];\n"
        "  node [shape=box, style=\"rounded,filled\", fillcolor=\"#e8eefc\", color=\"#5a6c99\", "
        "fontname=\"Liberation Sans\", fontsize=11];\n"
        "  edge [color=\"#7a869f\", arrowsize=0.7];\n";
    for (std::size_t i = 0; i < r.pages.size(); ++i) {
        const CheckedPage& p = r.pages[i];
        std::string attrs = "label=" + Quoted(p.name) + ", URL=" + Quoted("#" + PageAnchor(i)) +
                            ", tooltip=" + Quoted(p.name);
        if (i == 0)
            attrs += ", penwidth=2";
        if (withErrors.count(p.name))
            attrs += ", fillcolor=\"#fbdada\", color=\"#b03030\"";
        if (!p.reachable)
            attrs += ", style=\"rounded,filled,dashed\"";
        dot += "  n" + std::to_string(i) + " [" + attrs + "];\n";
    }
    // A target that leads to no page: a node of its own, drawn as missing,
    // so the map shows where the disc is broken.
    std::map<std::string, std::string> missing;  // target -> node
    for (const CheckProblem& p : r.problems) {
        auto from = index.find(p.page);
        if (!p.target || from == index.end() || p.file.empty())
            continue;
        // One cut short names the page it lost; another, none there is.
        const bool cut = p.kind == CheckKind::Truncated;
        auto [it, added] = missing.emplace(p.file, "m" + std::to_string(missing.size()));
        if (added)
            dot += "  " + it->second + " [label=" + QuotedLines(p.file, cut ? "(past the end)" : "(missing)") +
                   ", tooltip=" + Quoted(p.file + (cut ? ": past the end of the image" : ": no such page")) +
                   ", style=\"rounded,dashed\", color=\"#b03030\", fontcolor=\"#b03030\", class=\"missing\"];\n";
        dot += "  n" + std::to_string(from->second) + " -> " + it->second +
               " [style=dashed, color=\"#b03030\"];\n";
    }
    for (std::size_t i = 0; i < r.pages.size(); ++i) {
        std::set<std::size_t> seen;
        for (const std::string& l : r.pages[i].links) {
            auto it = index.find(l);
            if (it != index.end() && seen.insert(it->second).second)
                dot += "  n" + std::to_string(i) + " -> n" + std::to_string(it->second) + ";\n";
        }
    }
    return dot + "}\n";
}

namespace {

using MapSvgFn = bool (*)(const char*, std::string*, std::string*);

// The map module's drawing function, loaded once, on first use; null, with
// the reason, when there is no module.
MapSvgFn MapModule(QString& problem)
{
    static QString why;
    static const MapSvgFn draw = [] {
        for (const QString& place :
             OwnModulePlaces(QStringLiteral(QM_MAP_MODULE_FILE), QStringLiteral(QM_MAP_MODULE_BUILT))) {
            QLibrary lib(place);
            if (!lib.load()) {
                if (why.isEmpty())
                    why = lib.errorString();
                continue;
            }
            if (auto fn = reinterpret_cast<MapSvgFn>(lib.resolve("qm_map_svg")))
                return fn;
            why = QStringLiteral("%1 is not the map module").arg(place);
        }
        return MapSvgFn{};
    }();
    problem = why;
    return draw;
}

}  // namespace

std::string PageMapSvg(const CheckResult& r, std::string& error)
{
    QString problem;
    const MapSvgFn draw = MapModule(problem);
    if (!draw) {
        error = "no map drawing here: " + problem.toStdString();
        return {};
    }
    std::string svg;
    if (!draw(PageMapDot(r).c_str(), &svg, &error))
        return {};
    const auto start = svg.find("<svg");
    if (start == std::string::npos) {
        error = "Graphviz could not draw the map";
        return {};
    }
    return svg.substr(start);
}

}  // namespace qm
