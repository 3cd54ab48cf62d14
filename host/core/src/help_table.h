/*
 * Declares read-only access to a list of strings, returned by reference.
 */
#pragma once
#include <string>
#include <vector>

namespace host {
const std::vector<std::string>& helpTable();
}
