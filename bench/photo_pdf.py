#!/usr/bin/env python3
"""A PDF of photographs for the compression bench: several JPEG photos per page.

    photo_pdf.py OUT.pdf PHOTOS_PER_PAGE PHOTO.jpg ...
    photo_pdf.py OUT.pdf page PHOTO.jpg ...

Each photo is stored as it is (DCTDecode) and drawn 216 x 162 pt, the photos of a page one
above the other; the photos are spread over as many letter-sized pages as needed. With "page"
in place of the count, each photo fills a page of its own, as a scanned document does.
"""
import struct
import sys


def jpeg_size(data):
    i = 2
    while i + 9 < len(data):
        if data[i] != 0xFF:
            i += 1
            continue
        marker = data[i + 1]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", data[i + 5:i + 9])
            return width, height
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        i += 2 + length
    raise SystemExit("not a JPEG with a frame header")


def main():
    out, photos = sys.argv[1], sys.argv[3:]
    full_page = sys.argv[2] == "page"
    per_page = 1 if full_page else int(sys.argv[2])
    objects = [b"", b""]
    kids = []
    for start in range(0, len(photos), per_page):
        group = photos[start:start + per_page]
        page = len(objects) + 1
        kids.append(page)
        names, content = [], b""
        for k, photo in enumerate(group):
            data = open(photo, "rb").read()
            width, height = jpeg_size(data)
            names.append(b"/P%d %d 0 R" % (k, page + 2 + k))
            if full_page:
                content += b"q 612 0 0 792 0 0 cm /P%d Do Q\n" % k
            else:
                content += b"q 216 0 0 162 90 %d cm /P%d Do Q\n" % (40 + k * 180, k)
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources "
                       b"<< /XObject << " + b" ".join(names) + b" >> >> /Contents %d 0 R >>"
                       % (page + 1))
        objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        for photo in group:
            data = open(photo, "rb").read()
            width, height = jpeg_size(data)
            objects.append(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace "
                           b"/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\n"
                           b"stream\n" % (width, height, len(data)) + data + b"\nendstream")
    objects[0] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objects[1] = (b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % k for k in kids) +
                  b"] /Count %d >>" % len(kids))
    body, offsets = b"%PDF-1.4\n", []
    for number, obj in enumerate(objects, 1):
        offsets.append(len(body))
        body += b"%d 0 obj\n" % number + obj + b"\nendobj\n"
    xref = len(body)
    body += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    body += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    body += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    open(out, "wb").write(body)


if __name__ == "__main__":
    main()
