// pelora-accessible-tree PID OUTPUT: what a screen reader finds of the application with
// process id PID on the accessibility bus, written as JSON to OUTPUT (it appears whole,
// renamed into place). One object per accessible:
//   {"role", "name", "description", "states": [...], "extents": [x, y, w, h] (screen),
//    "actions": [...], "text" (text interface only), "children": [...]}
// Hidden accessibles (other pages, closed menus) are read too, without the "showing"
// state; popups that are not open are not on the bus at all.
// Exit status 0 when written; 1 when no application of that process is on the bus, or
// a call failed.
#include <atspi/atspi.h>

#include "JsonText.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using pelora::testing::json_text::escaped;
using pelora::testing::json_text::owned;

constexpr int maximumDepth = 60;
constexpr int maximumChildren = 400;


bool failed(GError*& error) {
    if (!error) return false;
    g_clear_error(&error);
    return true;
}

std::string states(AtspiAccessible* node) {
    AtspiStateSet* set = atspi_accessible_get_state_set(node);
    GArray* list = atspi_state_set_get_states(set);
    auto* type = static_cast<GEnumClass*>(g_type_class_ref(atspi_state_type_get_type()));
    std::string out = "[";
    for (guint i = 0; list && i < list->len; ++i) {
        const int state = g_array_index(list, AtspiStateType, i);
        const GEnumValue* value = g_enum_get_value(type, state);
        if (i) out += ",";
        out += escaped(value ? value->value_nick : "?");
    }
    g_type_class_unref(type);
    if (list) g_array_free(list, TRUE);
    g_object_unref(set);
    return out + "]";
}

std::string node(AtspiAccessible* accessible, int depth) {
    GError* error = nullptr;
    std::string out = "{\"role\":" + owned(atspi_accessible_get_role_name(accessible, &error));
    failed(error);
    out += ",\"name\":" + owned(atspi_accessible_get_name(accessible, &error));
    failed(error);
    out += ",\"description\":" + owned(atspi_accessible_get_description(accessible, &error));
    failed(error);
    out += ",\"states\":" + states(accessible);
    if (AtspiComponent* component = atspi_accessible_get_component_iface(accessible)) {
        if (AtspiRect* box = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error)) {
            out += ",\"extents\":[" + std::to_string(box->x) + "," + std::to_string(box->y) + "," +
                   std::to_string(box->width) + "," + std::to_string(box->height) + "]";
            g_free(box);
        }
        failed(error);
        g_object_unref(component);
    }
    if (AtspiAction* action = atspi_accessible_get_action_iface(accessible)) {
        const gint count = atspi_action_get_n_actions(action, &error);
        failed(error);
        out += ",\"actions\":[";
        for (gint i = 0; i < count; ++i) {
            if (i) out += ",";
            out += owned(atspi_action_get_action_name(action, i, &error));
            failed(error);
        }
        out += "]";
        g_object_unref(action);
    }
    if (AtspiText* text = atspi_accessible_get_text_iface(accessible)) {
        out += ",\"text\":" + owned(atspi_text_get_text(text, 0, -1, &error));
        failed(error);
        g_object_unref(text);
    }
    const gint count = atspi_accessible_get_child_count(accessible, &error);
    failed(error);
    out += ",\"childCount\":" + std::to_string(count) + ",\"children\":[";
    if (depth < maximumDepth) {
        bool first = true;
        for (gint i = 0; i < count && i < maximumChildren; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, &error);
            failed(error);
            if (!child) continue;
            if (!first) out += ",";
            first = false;
            out += node(child, depth + 1);
            g_object_unref(child);
        }
    }
    return out + "]}";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pelora-accessible-tree PID OUTPUT\n");
        return 2;
    }
    const guint pid = static_cast<guint>(std::strtoul(argv[1], nullptr, 10));
    if (atspi_init() < 0) {
        std::fprintf(stderr, "the accessibility bus is not reached\n");
        return 1;
    }
    // A busy test process answers late; a screen reader waits too.
    atspi_set_timeout(20000, 20000);
    AtspiAccessible* desktop = atspi_get_desktop(0);
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, &error);
    failed(error);
    std::string tree;
    for (gint i = 0; i < count && tree.empty(); ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, &error);
        failed(error);
        if (!application) continue;
        if (atspi_accessible_get_process_id(application, &error) == pid) tree = node(application, 0);
        failed(error);
        g_object_unref(application);
    }
    g_object_unref(desktop);
    if (tree.empty()) {
        std::fprintf(stderr, "no application of process %u is on the accessibility bus\n", pid);
        return 1;
    }
    const std::string output = argv[2];
    const std::string partial = output + ".partial";
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file || std::fwrite(tree.data(), 1, tree.size(), file) != tree.size() || std::fclose(file) != 0 ||
        std::rename(partial.c_str(), output.c_str()) != 0) {
        std::perror(output.c_str());
        return 1;
    }
    return 0;
}
