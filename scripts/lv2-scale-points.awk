# Rewrites the scale points of an LV2 plug-in description (dsp.ttl) so that each choice's value
# is in the parameter's own units. JUCE 7 writes them normalised (0, 0.5, 1 for a three-way
# choice whose range is 0 to 2), so hosts that build menus from the scale points would select
# the wrong entry. Blocks whose scale points already span the range are left alone.
BEGIN { RS = ""; ORS = "\n\n" }
{
    n = split ($0, line, "\n")
    minimum = 0; maximum = 1; top = 0; points = 0
    for (i = 1; i <= n; ++i)
    {
        split (line[i], word, " ")
        if (word[1] == "lv2:minimum") minimum = word[2] + 0
        if (word[1] == "lv2:maximum") maximum = word[2] + 0
        if (word[1] == "rdf:value") { ++points; if (word[2] + 0 > top) top = word[2] + 0 }
    }
    if (points > 0 && top <= 1 && maximum - minimum > 1)
        for (i = 1; i <= n; ++i)
        {
            split (line[i], word, " ")
            if (word[1] == "rdf:value")
                line[i] = "\t\trdf:value " int (minimum + word[2] * (maximum - minimum) + 0.5) " ;"
        }
    text = line[1]
    for (i = 2; i <= n; ++i)
        text = text "\n" line[i]
    print text
}
