// Disk query commands: firmware revision, temperatures, power-on hours,
// solid-state wear, SCSI identity and unit serial number, each one command
// sent through disk_io (common/diskio.h). SATA disks are asked with ATA
// commands inside ATA PASS-THROUGH (16); SAS and other SCSI devices with
// INQUIRY and LOG SENSE. Buffers returned here belong to the caller, who
// frees them with free(). Nothing is logged or retried.
#ifndef TLX_COMMON_DISKCMD_H
#define TLX_COMMON_DISKCMD_H

#include <stddef.h>

// Size of every ATA log page and of the IDENTIFY data.
#define SATA_PAGE_SIZE 512

// Pages of the ATA Device Statistics log (04h).
#define SATA_STATS_GENERAL 1
#define SATA_STATS_TEMPERATURE 5
#define SATA_STATS_SSD 7

// ---- ATA commands (fd: an open disk node)

// READ LOG EXT of Device Statistics page `page`: a new 512-byte copy, or
// NULL when the command fails, the reply is short or is another page.
unsigned char *get_sata_log(int fd, int page);
unsigned char *get_sata_temp(int fd);     // page 5, Temperature Statistics
unsigned char *get_sata_statlog(int fd);  // page 1, General Statistics
unsigned char *get_sata_ssdlog(int fd);   // page 7, Solid State Device Statistics

// IDENTIFY DEVICE words 23 to 26, each word's bytes exchanged: 8 characters
// and a NUL in a new 9-byte buffer (not trimmed); NULL when the command
// fails, the reply is short or its checksum is wrong.
char *get_sata_DiskRev(int fd);

// SMART READ LOG of the SCT command/status log (E0h): a new 512-byte copy,
// or NULL when the command fails, the reply is short or has no format
// version.
unsigned char *get_sata_sct_stat(int fd);
// SMART READ LOG of the SCT data transfer log (E1h): a new 512-byte copy, or
// NULL when the command fails or the reply is short.
unsigned char *get_sata_sct_data(int fd);
// SMART WRITE LOG of an SCT data table command (read the temperature
// history table). 0 when done, -1 when it fails.
int setup_sata_sct_data(int fd);
// SMART RETURN STATUS: 1 when the device reports no threshold exceeded, 0
// when it reports one, -1 when the command fails or returns no ATA
// registers.
int get_sata_health(int fd);

// Current temperature (byte 8) and specified maximum operating temperature
// (byte 88) of a Temperature Statistics page, in degrees Celsius; 0 when the
// value is 80h (not valid) or page is not such a page.
int sata_parse_current(const unsigned char *page);
int sata_parse_mcot(const unsigned char *page);

// Power-on hours from the General Statistics page; -1 when unavailable.
int get_sata_pwron(int fd);
// Percentage used endurance indicator from the Solid State Device
// Statistics page; 255 when unavailable.
int get_sata_ssd_wear(int fd);

// ---- SCSI commands

// Standard INQUIRY of the node at path: vendor (8), product (16) and
// revision (4 characters), trailing blanks removed, each written into its
// non-NULL buffer of the given size (terminated, cut to fit). A field the
// reply does not carry, or every field when the node does not open or the
// command fails, is left untouched. Returns 1 in every case.
int get_productInfo(const char *path, char *vendor, size_t vendor_size, char *product,
                    size_t product_size, char *revision, size_t revision_size);

// Unit Serial Number page (80h) of the node at path, leading blanks skipped,
// trailing blanks kept, written into serial (size bytes, terminated, cut to
// fit). Returns 0 when a text was written; 1 when the node does not open,
// the command fails, the page is another or empty, the text is all blanks,
// or serial is NULL or has no room.
int get_unit_sn(const char *path, char *serial, size_t serial_size);

// LOG SENSE of the Temperature page (0Dh): a new copy of the page header and
// its parameters as far as the reply carries them (the copy's page length,
// bytes 2 and 3, counts only those), or NULL when the command fails or the
// reply is another page or has no parameters.
unsigned char *get_sas_temp(int fd);
// Temperature (parameter 0000h) and reference temperature (parameter
// 0001h) of a page from get_sas_temp, in degrees Celsius; 0 when the
// parameter is absent or not available (FFh), or page is NULL.
int sas_parse_current(const unsigned char *page);
int sas_parse_mcot(const unsigned char *page);

// Percentage used endurance indicator of the Solid State Media page (11h):
// -1 when the command fails, 255 when the reply is not that page with its
// one parameter (not a solid-state device).
int get_sas_ssd_wear(int fd);
// Accumulated power-on minutes of the Background Scan Results page (15h),
// in whole hours; -1 when unavailable.
int get_sas_pwron(int fd);
// Most recent temperature of the Informational Exceptions page (2Fh), in
// degrees Celsius; -1 when unavailable.
int get_unit_temp(int fd);

#endif
