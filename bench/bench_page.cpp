// A page change as the player makes it: read the page, its 1024 x 768
// background and its buttons' pictures, set the view up, release the old
// page, and let the event loop paint it.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>

#include "app/Quillmark.h"
#include "bmp_builder.h"
#include "temp_tree.h"

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "quillmark_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

std::string Page(const std::string& next)
{
    std::string g = "[General]\nBackground=bg.bmp\n";
    std::string sections;
    for (int i = 1; i <= 12; ++i) {
        g += "Button" + std::to_string(i) + "=B" + std::to_string(i) + "\n";
        sections += "[B" + std::to_string(i) + "]\nX=" + std::to_string(20 + (i % 4) * 170) + "\nY=" +
                    std::to_string(100 + (i / 4) * 60) + "\nCX=160\nCY=44\nUp=up" + std::to_string(i % 3) +
                    ".bmp\nDown=down.bmp\nHilite=hilite.bmp\ntarget=" + next + "\n";
    }
    return g + sections;
}

void BM_PageChange(benchmark::State& state)
{
    App();
    qm::test::TempTree tree;
    setenv("XDG_CONFIG_HOME", (tree.Root() / "config").c_str(), 1);
    tree.Write("Data/bg.bmp", qm::test::MakeGradientBmp(1024, 768, int(state.range(0))));
    for (const char* n : {"up0.bmp", "up1.bmp", "up2.bmp", "down.bmp", "hilite.bmp"})
        tree.Write(std::string("Data/") + n, qm::test::MakeGradientBmp(160, 44, 24));
    tree.Write("Data/a.qmk", Page("b.qmk"));
    tree.Write("Data/b.qmk", Page("a.qmk"));

    qm::Options options;
    qm::Disc disc(tree.Root(), qm::FolderFiles());
    qm::Trace trace;
    qm::CQuillmarkApp app(options, disc, trace, QSize(1024, 768));
    app.InitInstance("a.qmk");
    QCoreApplication::processEvents();
    bool toB = true;
    for (auto _ : state) {
        // As a click asks for it: a request to the page session, applied
        // from the event loop with the paint and the old windows' deletion.
        app.Session().Post(qm::Request::Open(toB ? "b.qmk" : "a.qmk"));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        toB = !toB;
    }
}
BENCHMARK(BM_PageChange)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace
