# Makes the report page's template a C++ string: cmake -DIN=report_page.html -DOUT=file.cpp -P this.
file(READ ${IN} content)
string(FIND "${content}" ")KELPAGE" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw string's closing delimiter")
endif()
file(WRITE ${OUT} "// Made by report_embed.cmake from report_page.html.\nextern const char kReportPageTemplate[];\nconst char kReportPageTemplate[] = R\"KELPAGE(${content})KELPAGE\";\n")
