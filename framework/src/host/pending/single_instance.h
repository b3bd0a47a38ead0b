/*
 * Declares the per-name lock that tells whether this process runs alone.
 */
#pragma once
#include <string>
bool acquireSingleInstance(const std::string& name);
