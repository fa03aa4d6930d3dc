// pelora-accessible-events PID OUTPUT: the events a screen reader hears from the application
// with process id PID on the accessibility bus, one JSON object per line appended to OUTPUT
// as each arrives:
//   {"type": "object:state-changed:showing", "detail1": 1, "role": "notification", "name": "..."}
// Listens to shown and hidden objects, changed names and announcements. Runs until killed.
// Exit status 1 when the accessibility bus is not reached or OUTPUT cannot be written.
#include <atspi/atspi.h>

#include "JsonText.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using pelora::testing::json_text::escaped;
using pelora::testing::json_text::owned;

guint watchedPid = 0;
FILE* output = nullptr;

void heard(AtspiEvent* event, void*) {
    GError* error = nullptr;
    if (!event->source || atspi_accessible_get_process_id(event->source, &error) != watchedPid) {
        g_clear_error(&error);
        g_boxed_free(ATSPI_TYPE_EVENT, event);
        return;
    }
    std::string line = "{\"type\":" + escaped(event->type) + ",\"detail1\":" + std::to_string(event->detail1);
    line += ",\"role\":" + owned(atspi_accessible_get_role_name(event->source, &error));
    g_clear_error(&error);
    line += ",\"name\":" + owned(atspi_accessible_get_name(event->source, &error));
    g_clear_error(&error);
    if (G_VALUE_HOLDS_STRING(&event->any_data)) line += ",\"data\":" + escaped(g_value_get_string(&event->any_data));
    line += "}\n";
    std::fputs(line.c_str(), output);
    std::fflush(output);
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pelora-accessible-events PID OUTPUT\n");
        return 2;
    }
    watchedPid = static_cast<guint>(std::strtoul(argv[1], nullptr, 10));
    output = std::fopen(argv[2], "a");
    if (!output) {
        std::perror(argv[2]);
        return 1;
    }
    if (atspi_init() < 0) {
        std::fprintf(stderr, "the accessibility bus is not reached\n");
        return 1;
    }
    atspi_set_timeout(20000, 20000);
    AtspiEventListener* listener = atspi_event_listener_new(heard, nullptr, nullptr);
    for (const char* type : {"object:state-changed:showing", "object:property-change:accessible-name",
                             "object:announcement"}) {
        GError* error = nullptr;
        if (!atspi_event_listener_register(listener, type, &error)) {
            std::fprintf(stderr, "cannot listen to %s: %s\n", type, error ? error->message : "?");
            g_clear_error(&error);
            if (std::string(type) != "object:announcement") return 1;  // older buses lack it
        }
    }
    std::fputs("{\"type\":\"listening\"}\n", output);
    std::fflush(output);
    atspi_event_main();
    return 0;
}
