// The keyboard browser: groups, the rows of a group, its live reads, the search.
#pragma once
