/* The character classes of the C locale, which is the only one. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
int isdigit(int character);
int isspace(int character);
int tolower(int character);
#ifdef __cplusplus
}
#endif
