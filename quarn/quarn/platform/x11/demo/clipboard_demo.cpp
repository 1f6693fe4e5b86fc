// The desktop's clipboard from a window: function keys copy test content, pastes are printed.
// The window tests drive it with xdotool and read or fill the clipboard with xclip.
//
//   F1 copies "bold move" with the HTML "<b>bold</b> move"; F2 copies the bytes of the file
//   given with --copy-file; F3 copies the secret "s3cret" for --secret-seconds (1) and prints
//   {"event":"secret cleared"} or {"event":"secret gone"} when it leaves; F4 copies HTML that
//   already names its charset; F5 copies the PNG file given with --copy-png (no text); F6 reads
//   the whole clipboard from a handler and prints what came:
//   {"event":"read","text":N,"html":N,"image":N,"files":N,"own":B} (byte counts; -1: none; B
//   whether it is the program's own rich copy), or {"event":"read failed","error":TEXT}; F7
//   copies "pill here" with a pill in its HTML; F8 copies three files, "/tmp/drag one.txt",
//   "/tmp/c\xff.bin" (not UTF-8) and "/tmp/plain", with the text "three files".
//   --read-out PATH writes the read's HTML there.
//   Ctrl+V with no field focused pastes into the window: its text goes to the --paste-out file
//   and {"event":"paste window","bytes":N} is printed. Tab focuses the field; its text is
//   printed after each frame that changed it ({"event":"text","field":…}).
//   Files dragged over the window print each step: {"event":"drop","stage":"enter"|"over"|
//   "drop"|"exit","paths":[…],"x":…,"y":…}.
//   Below the field, two boxes 80 points wide and 40 high can be dragged out into other
//   programs: "files" (x 24) three paths (one with a space, one with the byte 0xff), and
//   "words" (x 124) the text "hello words". Each drag prints {"event":"drag-start","key":K},
//   then {"event":"drag-end","key":K,"outcome":N} (0 copied, 1 moved, 2 linked, 3 not dropped).
//   Each frame prints {"event":"frame","n":N} every 10 frames, so a test sees frames go on.
//
//   quarn-clipboard-demo [--copy-file PATH] [--copy-png PATH] [--paste-out PATH] [--read-out PATH]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "quarn/quarn/clipboard/png_check.hpp"
#include "quarn/quarn/clipboard/service.hpp"
#include "quarn/quarn/el/drag_out.hpp"
#include "quarn/quarn/el/file_drop.hpp"
#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/host/run.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"

namespace demo {
struct State {
    quarn::edit::TextEdit field{""};
};

inline void print_event(std::string_view what) {
    std::printf("{\"event\":\"%.*s\"}\n", int(what.size()), what.data());
    std::fflush(stdout);
}
} // namespace demo

template class quarn::runtime::Runtime<demo::State>;

namespace {

using namespace quarn;

std::string g_copy_file;
std::uint64_t g_secret_seconds = 1;
std::string g_paste_out;
std::string g_copy_png;
std::string g_read_out;

// The names the drop zone was offered during the current drag, in the order first seen.
std::vector<std::string> g_offered;

// One drop step as a JSON line, at the pointer in the window when the step has one.
void print_drop(const char* stage, const std::vector<std::string>& paths, const el_tx::Tx& tx) {
    std::string list;
    for (const std::string& p : paths)
        list += (list.empty() ? "\"" : ",\"") + p + "\"";
    std::string at;
    if (tx.drop_point) {
        char buf[64];
        std::snprintf(buf, sizeof buf, ",\"x\":%g,\"y\":%g", double((*tx.drop_point)[2]),
                      double((*tx.drop_point)[3]));
        at = buf;
    }
    std::printf("{\"event\":\"drop\",\"stage\":\"%s\",\"paths\":[%s]%s}\n", stage, list.c_str(), at.c_str());
    std::fflush(stdout);
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

el::El scene(const demo::State& s) {
    text::el_text::TextStyle style;
    style.size = 15;
    el::El input = el::text_input(s.field, style)
                       .key("field")
                       .single_line()
                       .width(300)
                       .height(22)
                       .color(el::Color{0.05f, 0.05f, 0.08f, 1});
    input.input->text_color = el::Color{0.05f, 0.05f, 0.08f, 1};
    input = el::bind_edit<demo::State>(std::move(input),
                                       [](demo::State& st) -> edit::TextEdit& { return st.field; });
    auto draggable = [](const char* key, el::Color fill, el::DragOutItem item) {
        el::El box = el::el()
                         .key(key)
                         .width(80)
                         .height(40)
                         .fill(fill)
                         .on_drag_start<demo::State>([key](demo::State&, el_tx::Tx&) {
                             std::printf("{\"event\":\"drag-start\",\"key\":\"%s\"}\n", key);
                             std::fflush(stdout);
                         })
                         .on_drag_end<demo::State>([key](demo::State&, std::uint8_t outcome, el_tx::Tx&) {
                             std::printf("{\"event\":\"drag-end\",\"key\":\"%s\",\"outcome\":%d}\n", key,
                                         int(outcome));
                             std::fflush(stdout);
                         });
        return el::on_drag_out<demo::State>(
            std::move(box), [item = std::move(item)](demo::State&) { return std::optional(item); });
    };
    el::DragOutItem files;
    files.paths = {"/tmp/drag one.txt", "/tmp/b.md", "/tmp/c\xff.bin"};
    files.operations = el::drag_operation::COPY | el::drag_operation::MOVE | el::drag_operation::LINK;
    el::DragOutItem words;
    words.text = "hello words";
    el::El boxes = el::row()
                       .gap(20)
                       .child(draggable("files", el::Color{0.2f, 0.4f, 0.8f, 1}, std::move(files)))
                       .child(draggable("words", el::Color{0.8f, 0.5f, 0.2f, 1}, std::move(words)));
    el::El root =
        el::col()
            .fill(el::Color{0.5f, 0.5f, 0.5f, 1})
            .padding(24)
            .child(el::el().padding(6).fill(el::Color{1, 1, 1, 1}).radius(4).child(std::move(input)))
            .child(std::move(boxes));
    // The whole window takes drops of files and prints each step: the drag coming over it (with
    // the names it was offered), each move, the drag going and the drop.
    root = el::accept_drops(std::move(root), [](std::string_view name) {
        if (std::find(g_offered.begin(), g_offered.end(), name) == g_offered.end())
            g_offered.emplace_back(name);
        return true;
    });
    root = el::on_drop_hover<demo::State>(std::move(root), [](demo::State&, bool entered, el_tx::Tx& tx) {
        print_drop(entered ? "enter" : "exit", entered ? g_offered : std::vector<std::string>{}, tx);
        if (!entered)
            g_offered.clear();
    });
    root = el::on_drop_move<demo::State>(std::move(root), [](demo::State&, el::PointF, el::PointF,
                                                             el_tx::Tx& tx) { print_drop("over", {}, tx); });
    root = el::on_drop<demo::State>(std::move(root),
                                    [](demo::State&, const std::vector<std::string>& paths, el_tx::Tx& tx) {
                                        print_drop("drop", paths, tx);
                                        g_offered.clear();
                                    });
    return el::on_paste<demo::State>(
        std::move(root), [](demo::State&, const clipboard::content::ClipboardContent& c, el_tx::Tx&) {
            if (!g_paste_out.empty()) {
                std::ofstream out(g_paste_out, std::ios::binary | std::ios::trunc);
                out.write(c.text.data(), std::streamsize(c.text.size()));
            }
            std::printf("{\"event\":\"paste window\",\"bytes\":%zu,\"html\":%s}\n", c.text.size(),
                        c.html ? "true" : "false");
            std::fflush(stdout);
            return true;
        });
}

bool copy_key(std::uint8_t n, el_tx::Tx& tx) {
    el_tx::ClipboardWrite w;
    switch (n) {
    case 1:
        w.text.assign("bold move");
        w.html = "<b>bold</b> move";
        tx.copy_rich(std::move(w));
        demo::print_event("copied html");
        return true;
    case 2: {
        std::ifstream in(g_copy_file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        tx.copy(bytes);
        std::printf("{\"event\":\"copied file\",\"bytes\":%zu}\n", bytes.size());
        std::fflush(stdout);
        return true;
    }
    case 3: {
        w.text.assign("s3cret");
        w.flag = 2;
        w.delay = el_tx::Delay{g_secret_seconds, 0};
        auto status = std::make_shared<clipboard::service::WriteStatus>();
        w.handle = clipboard::service::status_handle(status);
        tx.clipboard = std::move(w);
        demo::print_event("copied secret");
        // Tells how the secret's time on the clipboard ended: "cleared" at its expiry, "gone"
        // when something else took its place first.
        std::thread([status] {
            using S = clipboard::service::WriteState;
            S s = status->state();
            for (; s == S::Pending || s == S::OnClipboard; s = status->state())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::printf("{\"event\":\"secret %s\"}\n", s == S::Cleared ? "cleared"
                                                       : s == S::Gone  ? "gone"
                                                                       : "failed");
            std::fflush(stdout);
        }).detach();
        return true;
    }
    case 4:
        w.text.assign("caf\xc3\xa9");
        w.html = "<html><head><meta charset=\"utf-8\"></head><body>caf\xc3\xa9</body></html>";
        tx.copy_rich(std::move(w));
        demo::print_event("copied html with charset");
        return true;
    case 5: {
        const std::string bytes = file_bytes(g_copy_png);
        auto png = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
        const auto size = clipboard::check_png(*png);
        if (!size)
            return false;
        w.image = clipboard::content::Image{std::move(png), size->width, size->height};
        tx.copy_rich(std::move(w));
        std::printf("{\"event\":\"copied png\",\"bytes\":%zu}\n", bytes.size());
        std::fflush(stdout);
        return true;
    }
    case 7:
        w.text.assign("pill here");
        w.html = "<span data-pill=\"p\">pill</span> here";
        tx.copy_rich(std::move(w));
        demo::print_event("copied pill");
        return true;
    case 8:
        w.text.assign("three files");
        w.files = {"/tmp/drag one.txt", "/tmp/c\xff.bin", "/tmp/plain"};
        tx.copy_rich(std::move(w));
        demo::print_event("copied files");
        return true;
    case 6:
        tx.read_clipboard<demo::State>([](demo::State&, const el_tx::ClipboardAnswer& answer, el_tx::Tx&) {
            if (!answer) {
                std::printf("{\"event\":\"read failed\",\"error\":\"%s\"}\n", answer.error().message.c_str());
                std::fflush(stdout);
                return;
            }
            const clipboard::content::ClipboardContent& c = *answer;
            if (!g_read_out.empty() && c.html) {
                std::ofstream out(g_read_out, std::ios::binary | std::ios::trunc);
                out.write(c.html->data(), std::streamsize(c.html->size()));
            }
            std::printf(
                "{\"event\":\"read\",\"text\":%zu,\"html\":%lld,\"image\":%lld,\"files\":%zu,\"own\":%s}\n",
                c.text.size(), c.html ? (long long)c.html->size() : -1LL,
                c.image && c.image->png ? (long long)c.image->png->size() : -1LL, c.files.size(),
                c.own_copy ? "true" : "false");
            std::fflush(stdout);
        });
        return true;
    default:
        return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--copy-file") == 0 && i + 1 < argc) {
            g_copy_file = argv[++i];
        } else if (std::strcmp(argv[i], "--paste-out") == 0 && i + 1 < argc) {
            g_paste_out = argv[++i];
        } else if (std::strcmp(argv[i], "--copy-png") == 0 && i + 1 < argc) {
            g_copy_png = argv[++i];
        } else if (std::strcmp(argv[i], "--read-out") == 0 && i + 1 < argc) {
            g_read_out = argv[++i];
        } else if (std::strcmp(argv[i], "--secret-seconds") == 0 && i + 1 < argc) {
            g_secret_seconds = std::strtoull(argv[++i], nullptr, 10);
        } else {
            std::fprintf(
                stderr, "usage: quarn-clipboard-demo [--copy-file PATH] [--copy-png PATH] [--paste-out PATH] "
                        "[--read-out PATH] [--secret-seconds N]\n");
            return 2;
        }
    }
    quarn::host::WindowSpec<demo::State> spec;
    spec.title = "quarn clipboard demo";
    spec.size = {400, 160};
    spec.view = [](const demo::State& s, runtime::cx::Cx&) { return scene(s); };
    spec.hooks.on_key = [](demo::State&, const keys::KeyEvent& e, el_tx::Tx& tx) {
        return e.key.kind() == keys::KeyKind::Function && copy_key(e.key.function_number(), tx);
    };
    spec.on_event = [](std::string_view event, std::uint64_t window) {
        std::printf("{\"event\":\"%.*s\",\"window\":\"0x%llx\"}\n", int(event.size()), event.data(),
                    static_cast<unsigned long long>(window));
        std::fflush(stdout);
    };
    std::uint64_t n = 0;
    std::string seen;
    spec.after_present = [&](runtime::Runtime<demo::State>& rt) {
        ++n;
        if (rt.state().field.text() != seen) {
            seen = std::string(rt.state().field.text());
            std::printf("{\"event\":\"text\",\"field\":\"%s\"}\n", seen.c_str());
        }
        if (n % 10 == 1)
            std::printf("{\"event\":\"frame\",\"n\":%llu}\n", static_cast<unsigned long long>(n));
        std::fflush(stdout);
    };
    auto done = quarn::host::run(std::move(spec));
    if (!done) {
        std::fprintf(stderr, "%s\n", done.error().message.c_str());
        return 1;
    }
    return 0;
}
