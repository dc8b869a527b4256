// "Label: value" lines of the host tool's block listings (the PCI list, the
// iSCSI session and connection lists, the storage device and path lists):
// a field is found by its label wherever it stands in its block, so that a
// release that adds, drops or moves a line does not shift the others.
#ifndef TLX_COMMON_TEXTLABEL_H
#define TLX_COMMON_TEXTLABEL_H

#include <stddef.h>
#include <stdio.h>

#include <string>
#include <vector>

// One labelled line: the label runs from the first non-blank to the first
// ':' (its trailing blanks left out); the value from after the ':' and its
// blanks to the end of the line (the line end and trailing blanks left
// out). Neither is terminated.
struct tlx_labelled {
    const char *label;
    size_t label_len;
    const char *value;
    size_t value_len;
};

// Splits line; false when it has no ':' or nothing before it.
bool tlx_label_split(const char *line, struct tlx_labelled *out);

// True when the label reads as want, letters in any case and blanks not
// counted: "Max Burst Length" is "MaxBurstLength", "Vendor ID" is not
// "SubVendor ID".
bool tlx_label_is(const struct tlx_labelled *l, const char *want);

// The value into out (size bytes), cut to fit; the length stored.
size_t tlx_label_value(const struct tlx_labelled *l, char *out, size_t size);

// The first blank-delimited word of the value into out, cut to fit.
size_t tlx_label_word(const struct tlx_labelled *l, char *out, size_t size);

// True when text (len bytes, white space around it not counted) is name,
// whole: "vmhba6" is not "vmhba64", nor "ZC1234AB" "t10.ATA_____ZC1234AB".
// An empty name is none, so an empty text matches nothing.
bool tlx_whole_name(const char *text, size_t len, const char *name);

// Every line of fp that fits a buffer of size bytes, line ends left out,
// read once; a longer line is discarded whole and the count of those logged
// once, naming the input.
std::vector<std::string> tlx_text_lines(FILE *fp, const char *name, size_t size);

// Bit n of a field mask, for "first line of this label wins" bookkeeping.
#define TLX_LABEL_BIT(n) (1ULL << (n))

#endif
