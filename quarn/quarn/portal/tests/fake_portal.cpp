// A stand-in desktop portal for tests: owns org.freedesktop.portal.Desktop on the bus in
// DBUS_SESSION_BUS_ADDRESS and answers FileChooser's OpenFile and SaveFile and Settings'
// ReadAll and Read, recording what it was asked.
//
//   quarn-fake-portal --ready FILE [--record FILE] [--answer MODE] [--answer-file FILE] [--settings FILE]
//
// --ready: created once the name is owned. --record: one line per call ("call OpenFile",
// "parent ...", "title ...", one "option KEY TYPE VALUE" per option, sorted by key) and
// "close PATH" for each request closed. --answer: how dialogs end: "uri:URI" (response 0
// with that link), "cancel" (1), "error" (2), "fail" (the call itself fails), "never" (no
// response). --answer-file: the mode is that file's first line at each call, so a script can
// change it between dialogs. --settings: lines "NAMESPACE KEY TYPE VALUE..." (types u, b, s,
// (ddd)); SIGUSR1 reads the file again and sends SettingChanged for each setting whose line
// changed.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/signalfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace {

std::string record_path;
// Also overwritten by `chooser` at each call when an answer file is given.
std::string answer = "cancel";
std::string answer_file;
std::string settings_path;
// namespace → key → "TYPE VALUE..."
std::map<std::string, std::map<std::string, std::string>> settings;

// Opens and closes the file for each line, so a line can be read by the test as soon as the call
// returns. Without --record nothing is written.
void record(const std::string& line) {
    if (record_path.empty())
        return;
    std::ofstream out(record_path, std::ios::app);
    out << line << "\n";
}

// Splits off two words and keeps the rest as text: "org.freedesktop.appearance color-scheme u 1"
// is stored as "u 1" under that namespace and key. Lines with fewer than two words are skipped, a
// repeated key keeps its last line, and a file that can't be opened gives an empty map.
std::map<std::string, std::map<std::string, std::string>> read_settings() {
    std::map<std::string, std::map<std::string, std::string>> out;
    std::ifstream in(settings_path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string ns, key, rest;
        if (!(words >> ns >> key))
            continue;
        std::getline(words >> std::ws, rest);
        out[ns][key] = rest;
    }
    return out;
}

// Appends "TYPE VALUE..." as a variant.
int append_setting(sd_bus_message* m, const std::string& text) {
    // In each append below, "v" takes the variant's content type as the next argument and then the
    // values: "u 1" becomes a variant holding the uint32 1.
    std::istringstream words(text);
    std::string type;
    words >> type;
    if (type == "u") {
        unsigned v = 0;
        words >> v;
        return sd_bus_message_append(m, "v", "u", v);
    }
    if (type == "b") {
        // sd-bus takes a boolean as an int, so the file says 0 or 1 rather than false or true.
        int v = 0;
        words >> v;
        return sd_bus_message_append(m, "v", "b", v);
    }
    if (type == "(ddd)") {
        double r = 0, g = 0, b = 0;
        words >> r >> g >> b;
        return sd_bus_message_append(m, "v", "(ddd)", r, g, b);
    }
    // "s": the rest of the line.
    std::string rest;
    // Keeps the spaces inside the value but not those before it. A type not handled above ends
    // here too, and its value goes out as a string.
    std::getline(words >> std::ws, rest);
    return sd_bus_message_append(m, "v", "s", rest.c_str());
}

// An empty list asks for everything. A trailing * matches by prefix: "org.freedesktop.*" takes
// "org.freedesktop.appearance", and "*" alone leaves an empty prefix that fits every namespace.
bool wanted(const std::vector<std::string>& namespaces, const std::string& ns) {
    if (namespaces.empty())
        return true;
    for (const std::string& n : namespaces) {
        if (n == ns)
            return true;
        if (!n.empty() && n.back() == '*' && ns.starts_with(n.substr(0, n.size() - 1)))
            return true;
    }
    return false;
}

int read_all(sd_bus_message* m, void*, sd_bus_error*) {
    std::vector<std::string> namespaces;
    char** list = nullptr;
    // The strings and the array that holds them are allocated for the caller, so each string is
    // freed once copied and the array last. An empty array may leave `list` null, which then
    // counts as no filter.
    if (sd_bus_message_read_strv(m, &list) >= 0 && list) {
        for (char** p = list; *p; ++p) {
            namespaces.emplace_back(*p);
            free(*p);
        }
        free(list);
    }
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(m, &reply);
    // The reply is nested as namespace, then key, then variant. Each container opened has to be
    // closed in reverse order before the message can be sent.
    sd_bus_message_open_container(reply, 'a', "{sa{sv}}");
    for (const auto& [ns, keys] : settings) {
        if (!wanted(namespaces, ns))
            continue;
        sd_bus_message_open_container(reply, 'e', "sa{sv}");
        sd_bus_message_append(reply, "s", ns.c_str());
        sd_bus_message_open_container(reply, 'a', "{sv}");
        for (const auto& [key, value] : keys) {
            sd_bus_message_open_container(reply, 'e', "sv");
            sd_bus_message_append(reply, "s", key.c_str());
            append_setting(reply, value);
            sd_bus_message_close_container(reply);
        }
        sd_bus_message_close_container(reply);
        sd_bus_message_close_container(reply);
    }
    sd_bus_message_close_container(reply);
    // The null bus means the one the reply belongs to. Sending doesn't take over the caller's
    // reference, hence the unref after it.
    const int r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

// Read answers a variant holding the value's variant, as the portal's first version did.
int read_one(sd_bus_message* m, void*, sd_bus_error* error) {
    const char* ns = nullptr;
    const char* key = nullptr;
    if (sd_bus_message_read(m, "ss", &ns, &key) < 0)
        return -EINVAL;
    const auto n = settings.find(ns);
    // Checked here so that `at` below can't throw. sd_bus_error_set returns a negative number,
    // which makes sd-bus answer the call with this error.
    if (n == settings.end() || !n->second.contains(key))
        return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound", "no such setting");
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(m, &reply);
    // The outer variant; `append_setting` adds the inner one, so "u 1" goes out as a variant in a
    // variant in a uint32's place. `read_variant` on the client's side opens both.
    sd_bus_message_open_container(reply, 'v', "v");
    append_setting(reply, n->second.at(key));
    sd_bus_message_close_container(reply);
    const int r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

// One option's value as text, read past.
std::string option_text(sd_bus_message* m) {
    const char* contents = nullptr;
    // Peeking gives the type inside the variant without moving on, and entering the variant needs
    // that type.
    sd_bus_message_peek_type(m, nullptr, &contents);
    const std::string type = contents ? contents : "";
    sd_bus_message_enter_container(m, 'v', contents);
    std::string out = type + " ";
    if (type == "s") {
        const char* s = nullptr;
        sd_bus_message_read(m, "s", &s);
        out += std::string("\"") + s + "\"";
    } else if (type == "b") {
        int b = 0;
        sd_bus_message_read(m, "b", &b);
        out += b ? "true" : "false";
    } else if (type == "ay") {
        const void* data = nullptr;
        std::size_t size = 0;
        sd_bus_message_read_array(m, 'y', &data, &size);
        std::string bytes(static_cast<const char*>(data), size);
        // The terminating zero the portal asks for shows as \0.
        if (!bytes.empty() && bytes.back() == '\0') {
            bytes.pop_back();
            out += "\"" + bytes + "\\0\"";
        } else {
            out += "\"" + bytes + "\"";
        }
    } else if (type == "a(sa(us))") {
        // One filter named Images with a single pattern comes out as [("Images", [(0, "*.png")])].
        out += "[";
        sd_bus_message_enter_container(m, 'a', "(sa(us))");
        bool first = true;
        while (sd_bus_message_enter_container(m, 'r', "sa(us)") > 0) {
            const char* name = nullptr;
            sd_bus_message_read(m, "s", &name);
            out += std::string(first ? "" : ", ") + "(\"" + name + "\", [";
            first = false;
            sd_bus_message_enter_container(m, 'a', "(us)");
            unsigned kind = 0;
            const char* pattern = nullptr;
            bool first_pattern = true;
            // Returns 0 at the end of the inner array, which ends the loop.
            while (sd_bus_message_read(m, "(us)", &kind, &pattern) > 0) {
                out += std::string(first_pattern ? "" : ", ") + "(" + std::to_string(kind) + ", \"" +
                       pattern + "\")";
                first_pattern = false;
            }
            // Two levels end here: the array of patterns, then the struct around it. The outer
            // array is left after the loop.
            sd_bus_message_exit_container(m);
            sd_bus_message_exit_container(m);
            out += "])";
        }
        sd_bus_message_exit_container(m);
        out += "]";
    } else {
        // A variant can only be left once its contents are read, so a type with no text form is
        // skipped and shown as "?".
        sd_bus_message_skip(m, contents);
        out += "?";
    }
    sd_bus_message_exit_container(m);
    return out;
}

// A dialog's object on the bus. `chooser` frees it after answering; in the "never" mode it stays
// until `close_request` frees it.
struct Request {
    sd_bus_slot* slot = nullptr;
    std::string path;
};

int close_request(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* r = static_cast<Request*>(userdata);
    // The path is recorded first because `r` is deleted below. Dropping the slot takes the object
    // off the bus, so a second Close no longer reaches this handler.
    record("close " + r->path);
    sd_bus_reply_method_return(m, "");
    sd_bus_slot_unref(r->slot);
    delete r;
    return 1;
}

// sd-bus keeps a pointer to the table rather than a copy, so it has to outlive each slot
// registered with it.
const sd_bus_vtable REQUEST_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Close", "", "", close_request, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// Turns a unique name into a path element, where dots aren't allowed: ":1.42" becomes "1_42". The
// name must not be null or empty, as its first character is skipped unchecked.
std::string sender_part(const char* sender) {
    std::string s = sender + 1; // past ':'
    for (char& c : s)
        if (c == '.')
            c = '_';
    return s;
}

// Serves both OpenFile and SaveFile; the member name in the record tells them apart. It records
// the call, picks the mode, puts a Request on the bus, replies with its path and, unless the mode
// is "never", sends the Response at once.
int chooser(sd_bus_message* m, void*, sd_bus_error* error) {
    const char* parent = nullptr;
    const char* title = nullptr;
    if (sd_bus_message_read(m, "ss", &parent, &title) < 0)
        return -EINVAL;
    // A map, so the options are recorded in key order whatever order the client sent them in.
    std::map<std::string, std::string> options;
    sd_bus_message_enter_container(m, 'a', "{sv}");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(m, "s", &key);
        options[key] = option_text(m);
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    record(std::string("call ") + sd_bus_message_get_member(m));
    record(std::string("parent ") + parent);
    record(std::string("title ") + title);
    for (const auto& [key, value] : options)
        record("option " + key + " " + value);
    if (!answer_file.empty()) {
        // A file that can't be opened leaves the previous mode in place. An empty one clears it,
        // and an empty mode ends the dialog with response 2.
        std::ifstream in(answer_file);
        std::getline(in, answer);
    }
    if (answer == "fail")
        return sd_bus_error_set(error, "org.freedesktop.portal.Error.Failed", "the fake portal fails");

    std::string token = "t";
    // The stored text has three characters before the token and one after: s "abc" is 7 long, so 4
    // are dropped and abc is left.
    if (const auto t = options.find("handle_token"); t != options.end())
        token = t->second.substr(3, t->second.size() - 4); // s "..."
    // The path follows from the sender and the token: ":1.42" with token abc gives a path ending
    // in /request/1_42/abc. A client can work it out beforehand and listen there before it calls.
    auto* req = new Request;
    req->path =
        "/org/freedesktop/portal/desktop/request/" + sender_part(sd_bus_message_get_sender(m)) + "/" + token;
    sd_bus* bus = sd_bus_message_get_bus(m);
    // Registered before the reply, so a Close sent as soon as the client has the path finds the
    // object.
    sd_bus_add_object_vtable(bus, &req->slot, req->path.c_str(), "org.freedesktop.portal.Request",
                             REQUEST_VTABLE, req);
    sd_bus_reply_method_return(m, "o", req->path.c_str());
    if (answer == "never")
        return 1;
    sd_bus_message* signal = nullptr;
    sd_bus_message_new_signal(bus, &signal, req->path.c_str(), "org.freedesktop.portal.Request", "Response");
    if (answer.starts_with("uri:")) {
        sd_bus_message_append(signal, "u", 0u);
        sd_bus_message_append(signal, "a{sv}", 1, "uris", "as", 1, answer.c_str() + 4);
    } else {
        // A mode that isn't one of the known names also ends with 2.
        sd_bus_message_append(signal, "u", answer == "cancel" ? 1u : 2u);
        sd_bus_message_append(signal, "a{sv}", 0);
    }
    sd_bus_send(bus, signal, nullptr);
    sd_bus_message_unref(signal);
    // An answered request is gone, as the portal's are.
    sd_bus_slot_unref(req->slot);
    delete req;
    return 1;
}

const sd_bus_vtable CHOOSER_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("OpenFile", "ssa{sv}", "o", chooser, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SaveFile", "ssa{sv}", "o", chooser, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable SETTINGS_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("ReadAll", "as", "a{sa{sv}}", read_all, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Read", "ss", "v", read_one, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("SettingChanged", "ssv", 0),
    SD_BUS_VTABLE_END,
};

// Compares the stored text, not the parsed value, so "u 1" rewritten as "u 01" is announced too.
// Signals go out in the maps' order, accent-color before color-scheme. A setting that vanished
// from the file sends nothing.
void announce_changes(sd_bus* bus) {
    auto fresh = read_settings();
    for (const auto& [ns, keys] : fresh)
        for (const auto& [key, value] : keys) {
            const auto old = settings.find(ns);
            if (old != settings.end() && old->second.contains(key) && old->second.at(key) == value)
                continue;
            sd_bus_message* signal = nullptr;
            sd_bus_message_new_signal(bus, &signal, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.Settings", "SettingChanged");
            sd_bus_message_append(signal, "ss", ns.c_str(), key.c_str());
            append_setting(signal, value);
            sd_bus_send(bus, signal, nullptr);
            sd_bus_message_unref(signal);
        }
    // Replaced only after the loop, which needs the old values to compare with.
    settings = std::move(fresh);
}

} // namespace

int main(int argc, char** argv) {
    std::string ready;
    // Options come in pairs: a last one without a value is ignored, and an unknown one is skipped
    // with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string o = argv[i];
        if (o == "--ready")
            ready = argv[i + 1];
        else if (o == "--record")
            record_path = argv[i + 1];
        else if (o == "--answer")
            answer = argv[i + 1];
        else if (o == "--answer-file")
            answer_file = argv[i + 1];
        else if (o == "--settings")
            settings_path = argv[i + 1];
    }
    if (!settings_path.empty())
        settings = read_settings();

    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGUSR1);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    // Blocked so that the signals wait in the signalfd instead of ending the process. It happens
    // before the ready file appears, so a SIGUSR1 sent right after that is kept.
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    const int signals = signalfd(-1, &mask, SFD_CLOEXEC);

    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        std::fprintf(stderr, "fake portal: no session bus\n");
        return 1;
    }
    const char* path = "/org/freedesktop/portal/desktop";
    // Both objects are in place before the name is requested, because calls may arrive as soon as
    // it is owned. With no slot asked for, they live as long as the bus connection.
    sd_bus_add_object_vtable(bus, nullptr, path, "org.freedesktop.portal.FileChooser", CHOOSER_VTABLE,
                             nullptr);
    sd_bus_add_object_vtable(bus, nullptr, path, "org.freedesktop.portal.Settings", SETTINGS_VTABLE, nullptr);
    // With no flags the request fails if another program has the name, instead of queueing for it.
    if (sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0) < 0) {
        std::fprintf(stderr, "fake portal: the name is taken\n");
        return 1;
    }
    if (!ready.empty())
        std::ofstream(ready) << "ready\n";
    for (;;) {
        // Runs until nothing is left to do: a message already read into sd-bus's queue wouldn't
        // wake the poll below.
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        pollfd fds[2] = {{sd_bus_get_fd(bus), short(sd_bus_get_events(bus)), 0}, {signals, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(signals, &info, sizeof info) == sizeof info) {
                // SIGTERM and SIGINT leave the main loop and end the program normally.
                if (info.ssi_signo != SIGUSR1)
                    break;
                announce_changes(bus);
                sd_bus_flush(bus);
            }
        }
    }
    sd_bus_flush_close_unref(bus);
    return 0;
}
