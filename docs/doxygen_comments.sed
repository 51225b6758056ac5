# The public headers are commented with plain // lines. Doxygen reads them
# through this filter: the comment that opens a header describes the file,
# and every other whole-line comment the declaration after it. Comments
# after code on the same line are left as they are.
1,/^([^/]|$)/ s#^//([[:space:]]|$)#//!\1#
1s#^//!#//! @file\n//!#
s#^([[:space:]]*)//([[:space:]]|$)#\1///\2#
