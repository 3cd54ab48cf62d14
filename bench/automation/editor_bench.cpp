// The script editor (offscreen) with the program's object model: highlighting a 10,000-line
// script from nothing, and one keystroke in the middle of it answered (the key handled, its
// line highlighted again and the pane repainted; target under 16 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "basic/engine.h"
#include "basicedit/editor.h"
#include "om/model.h"

namespace {

// Only the names matter here: the editor compiles, it never runs a member.
void noMember(basic::BasContext*, uint16_t, uint16_t, basic::BasArgs*) {}

basic::BasInstance* engine() {
  static basic::BasInstance* inst = [] {
    int error = 0;
    basic::BasInstance* i = basic::basCreateInstance(7, 0, &error);
    std::vector<uint8_t> image = automation::omBuiltinsImage();
    if (!i || basic::basRegisterLibraryImage(i, "Telvane", noMember, image.data(), image.size()) != 0) std::abort();
    return i;
  }();
  return inst;
}

// A logon-like script of LINES lines: routines of waits, typed text, comments and numbers.
QString bigScript(int lines) {
  QString s;
  s.reserve(lines * 48);
  int n = 0;
  while (n < lines) {
    s += QString("Sub Step%1()\n").arg(n);
    s += "  ' wait for the host, then answer it\n";
    s += "  If Session.WaitForPrompt(\"login: \", 1000, 30000) Then\n";
    s += "    Session.TypeText \"guest\" & Chr$(13)\n";
    s += "  End If\n";
    s += "  x = &H1F + 42: y$ = \"a \"\"quoted\"\" word\"\n";
    s += "End Sub\n";
    n += 7;
  }
  return s;
}

void BM_HighlightTenThousandLines(benchmark::State& state) {
  const QString text = bigScript(10000);
  for (auto _ : state) {
    QTextDocument doc;
    basic::ScriptHighlighter h(&doc, basic::basLibraryNames(engine()));
    doc.setPlainText(text);  // every block is highlighted as it comes in
    benchmark::DoNotOptimize(doc.lastBlock().layout());
  }
  state.counters["lines"] = 10000;
}
BENCHMARK(BM_HighlightTenThousandLines)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_KeystrokeInTenThousandLines(benchmark::State& state) {
  basic::ScriptEditorBlock block;
  block.engine = engine();
  const QByteArray text = bigScript(10000).toUtf8();
  block.sourceText = text.constData();
  block.title = "Script Editor - bench.qbs";
  basic::ScriptEditor editor(&block);
  editor.resize(900, 700);
  editor.show();
  QApplication::processEvents();
  basic::ScriptTextEdit* edit = editor.text();
  edit->goTo(5000, 10);
  QApplication::processEvents();
  double worst = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    QTest::keyClick(edit, Qt::Key_A);
    edit->viewport()->repaint();
    QApplication::processEvents();
    auto t1 = std::chrono::steady_clock::now();
    worst = std::max(worst, std::chrono::duration<double, std::milli>(t1 - t0).count());
    state.PauseTiming();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["worst_ms"] = worst;
  state.counters["target_ms"] = 16;
}
BENCHMARK(BM_KeystrokeInTenThousandLines)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication qapp(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
