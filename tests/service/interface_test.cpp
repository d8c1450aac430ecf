// SPDX-License-Identifier: LGPL-2.1-or-later
// The interface as it is installed for its users, as introspection data, is
// the interface the running service serves: the same members with the same
// arguments, in the same order. sd-bus adds the standard interfaces and
// writes the data in its own way, so both are compared as lists of members.
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include "service/service_fixture.h"
#include "shared/bus_contract.h"

namespace {

namespace bus = kestroval::bus;

// The members of the interface in xml, one line each ("method
// SetParameters", "  in a{ss}"): argument names, comments, annotations and
// layout left out.
std::vector<std::string> members_of(std::string xml)
{
    xml = std::regex_replace(xml, std::regex("<!--[^]*?-->"), "");
    std::string start = std::string("<interface name=\"") + bus::interface_name + "\">";
    std::size_t from = xml.find(start);
    if (from == std::string::npos)
        return {"(no interface " + std::string(bus::interface_name) + ")"};
    std::size_t to = xml.find("</interface>", from);
    std::string body = xml.substr(from + start.size(), to - from - start.size());

    std::vector<std::string> members;
    std::regex tag("<(method|signal|property|arg)\\b([^>]*)>");
    auto attribute = [](const std::string &attrs, const char *name) {
        std::smatch m;
        std::regex one(std::string("\\b") + name + "=\"([^\"]*)\"");
        return std::regex_search(attrs, m, one) ? m[1].str() : std::string();
    };
    std::string kind;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), tag); it != std::sregex_iterator(); ++it) {
        std::string element = (*it)[1], attrs = (*it)[2];
        if (element != "arg") {
            kind = element;
            std::string line = element + " " + attribute(attrs, "name");
            if (element == "property")
                line += " " + attribute(attrs, "type") + " " + attribute(attrs, "access");
            members.push_back(line);
            continue;
        }
        // A signal's arguments all go out, whether the data says so or not.
        std::string direction = kind == "signal" ? "out" : attribute(attrs, "direction");
        members.push_back("  " + (direction.empty() ? std::string("in") : direction) + " " + attribute(attrs, "type"));
    }
    return members;
}

std::string installed_data()
{
    std::ifstream file(KESTROVAL_INTERFACE_XML);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string introspected_data()
{
    sd_bus *connection = nullptr;
    sd_bus_message *reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::string text;
    EXPECT_GE(sd_bus_open_system(&connection), 0);
    int r = sd_bus_call_method(connection, bus::service_name, bus::object_path, "org.freedesktop.DBus.Introspectable",
                               "Introspect", &error, &reply, "");
    EXPECT_GE(r, 0) << (error.message != nullptr ? error.message : "");
    const char *xml = nullptr;
    if (r >= 0 && sd_bus_message_read(reply, "s", &xml) >= 0)
        text = xml;
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(connection);
    return text;
}

TEST_F(ServiceTest, ServesTheInterfaceItsIntrospectionDataDescribes)
{
    std::vector<std::string> installed = members_of(installed_data());
    ASSERT_FALSE(installed.empty()) << KESTROVAL_INTERFACE_XML;
    EXPECT_EQ(members_of(introspected_data()), installed);
}

} // namespace
