#pragma once

#include <QImage>

#include <memory>

// Memory for decoded photos that one worker keeps from photo to photo: the
// next photo of a series is decoded into the pages of the last one instead
// of fresh ones, which the system would first have to hand out and clear.
// One image at a time lives in it; asked again while that one is still in
// use, it gives an ordinary image.
class PhotoBuffer
{
public:
    PhotoBuffer();
    ~PhotoBuffer();
    PhotoBuffer(const PhotoBuffer &) = delete;
    PhotoBuffer &operator=(const PhotoBuffer &) = delete;

    // An uninitialised Format_RGB32 image of width x height px; null when the
    // memory cannot be had.
    [[nodiscard]] QImage image(int width, int height);

    struct Block; // public for the release function of the images

private:
    std::shared_ptr<Block> m_block;
};
