/* What Debian's TI file library (libtifiles2, the one TiLP uses) finds wrong
 * with a TI-85 variable file: one line per problem, nothing for a sound file
 * that holds one string variable.
 *
 *     tifiles_report FILE
 *
 *   signature        the library does not take it for a TI file
 *   unreadable       the library cannot take its entries apart
 *   checksum         the stored checksum differs from the computed one
 *   variables N      it holds N variables, N other than 1
 *   type XX          the first variable's type is XX, not a string (0C)
 *
 * The library's own complaints go to standard error. Exit status 0 when the
 * report is written, 2 on a usage error. */
#include <stdio.h>

#include <tifiles.h>

int main(int argc, char **argv)
{
	const char *path;
	FileContent *content;
	unsigned int i;

	if (argc != 2) {
		fprintf(stderr, "usage: tifiles_report FILE\n");
		return 2;
	}
	path = argv[1];
	tifiles_library_init();
	if (!tifiles_file_is_ti(path)) {
		printf("signature\n");
		return 0;
	}
	content = tifiles_content_create_regular(CALC_TI85);
	if (content == NULL || tifiles_file_read_regular(path, content) != 0) {
		printf("unreadable\n");
		return 0;
	}
	if (content->checksum != content->stored_checksum)
		printf("checksum\n");
	if (content->num_entries != 1)
		printf("variables %u\n", content->num_entries);
	for (i = 0; i < content->num_entries && i < 1; i++)
		if (content->entries[i]->type != 0x0C)
			printf("type %02X\n", content->entries[i]->type);
	tifiles_content_delete_regular(content);
	tifiles_library_exit();
	return 0;
}
