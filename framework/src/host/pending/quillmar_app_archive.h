/*
 * An empty embedded archive: size 0, with a one-byte array because C++ allows no zero-length
 * arrays.
 */
#pragma once
#include <stddef.h>
static const unsigned char quillmar_app_archive[1] = {0};
static const size_t quillmar_app_archive_size = 0;
