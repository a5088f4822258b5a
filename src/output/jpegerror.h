#pragma once

// libjpeg reports a fatal error by calling error_exit, which must not
// return: this one keeps the library's message and jumps back to the
// setjmp of the caller, which then cleans up and says why.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

struct JpegError
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" inline void jpegErrorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<JpegError *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}
