// The parameter list: which parameters it lists, what read-all asks for next
// and how an export is marked.
#pragma once
