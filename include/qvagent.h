/* The agent: registry access, settings, machine identity and server
 * communication. Includes the data library it carries. */
#ifndef QVAGENT_H
#define QVAGENT_H

#include "zorrel.h"

#endif
